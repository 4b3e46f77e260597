// The text the program prints as Initialization starts: its banner with
// the program version, and the line that opens the hub listing.
#pragma once

#include <string>

namespace programtext {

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

} // namespace programtext
