// File names as the programs form them: an optional drive letter and a
// colon, then a short name of up to 8 characters with an optional point and
// extension of up to 3.
#pragma once

#include <string>
#include <string_view>

namespace suite {

struct DriveFileName {
    char drive = 0;         // 'A' to 'Z'; 0 for the default drive
    std::string shortName;  // the file part, as written
};

// Splits and checks a name. The part before the colon must be one letter
// and no control byte may appear anywhere (52); the file part must be a
// valid short name (64). No name that passes can leave its drive.
DriveFileName splitFileName(std::string_view name);

bool isShortName(std::string_view name);
std::string upperName(std::string_view name);
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace suite
