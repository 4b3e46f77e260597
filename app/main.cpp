/*
 * Runs platform start-up first, then turns RunMain's status into the exit code.
 */
#include "app/App.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  platform::Startup();
  return platform::ExitCodeFor(RunMain(argc, argv));
}
