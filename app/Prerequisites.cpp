// Placeholder prerequisites until the Windows prerequisites land: the filter
// driver counts as registered, nothing is installed.
#include "app/App.h"

bool Win7OrLater = false;
bool Win8OrLater = false;
bool Win10 = false;

void CheckOsVersion() {}
bool IsDriverInstallNeeded(bool) { return true; }
uint32_t SetupFilterDriver(const char*, bool) { return 1; }
void SetDisablePcaPolicy() {}
