/*
 * Starts the platform layer, then exits with the checker's status.
 */
#include "checker/Checker.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  platform::Startup();
  return checker::RunChecker(argc, argv);
}
