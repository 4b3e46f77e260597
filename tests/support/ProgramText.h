// Console texts of the program that several tests expect byte for byte.
#pragma once

#include <string>

namespace programtext {

// As Initialization starts: the banner with the program version, and the
// line that opens the hub listing.
inline const std::string StartBanner =
    "  ______ _____ _____  __  ____          __     _____  ______ \n"
    " |  ____|_   _|  __ \\|  \\/  \\ \\        / /\\   |  __ \\|  ____|\n"
    " | |__    | | | |__) | \\  / |\\ \\  /\\  / /  \\  | |__) | |__   \n"
    " |  __|   | | |  _  /| |\\/| | \\ \\/  \\/ / /\\ \\ |  _  /|  __|  \n"
    " | |     _| |_| | \\ \\| |  | |  \\  /\\  / ____ \\| | \\ \\| |____ \n"
    " |_|   _|_____|_|__\\_\\_|  |_|___\\/_ \\/_/__ _\\_\\_|  \\_\\______|\n"
    " | |  | |  __ \\|  __ \\   /\\|__   __|  ____|  __ \\ \n"
    " | |  | | |__) | |  | | /  \\  | |  | |__  | |__) |\n"
    " | |  | |  ___/| |  | |/ /\\ \\ | |  |  __| |  _  / \n"
    " | |__| | |    | |__| / ____ \\| |  | |____| | \\ \\ \n"
    "  \\____/|_|    |_____/_/    \\_\\_|  |______|_|  \\_\\   V1.3.4.2 \n"
    "===================================================================\n"
    "Initializing Hub Information...\n";

// Before the first image is written.
inline const std::string UpdateBanner = "Please wait while FW is updated...\n"
                                        "---------------------------------------------------\n"
                                        "|  DO NOT DISCONNECT THE AC ADAPTER OR USB CABLE  |\n"
                                        "---------------------------------------------------\n";

// At the end of an update in which no hub failed.
inline const std::string UpdateCompleted =
    "\nFirmware Update Completely\n"
    "Please Power-Cycle your device for the update to take effect!\n\n";

} // namespace programtext
