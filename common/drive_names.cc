// Drive letters and short names.
#include "common/drive_names.h"

#include "common/error_numbers.h"

namespace suite {

namespace {

bool isControl(unsigned char c) { return c < 32 || c == 127; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Changes ASCII letters only; bytes from 128 up stay as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isNameChar(char c) {
    if (isControl(static_cast<unsigned char>(c)) || c == ' ' || c == '.')
        return false;
    for (char bad : std::string_view("/\\:*?\"<>|+,;=[]"))
        if (c == bad)
            return false;
    return true;
}

bool isNamePart(std::string_view part, std::size_t longest) {
    if (part.empty() || part.size() > longest)
        return false;
    for (char c : part)
        if (!isNameChar(c))
            return false;
    return true;
}

}  // namespace

bool isShortName(std::string_view name) {
    // Splits at the first point. A second one lands in the extension and is refused there, and
    // "NAME." fails because the extension is empty.
    auto point = name.find('.');
    if (point == std::string_view::npos)
        return isNamePart(name, 8);
    return isNamePart(name.substr(0, point), 8) && isNamePart(name.substr(point + 1), 3);
}

DriveFileName splitFileName(std::string_view name) {
    // Checked over the whole name first, so a control byte in the file part gives badFileNumber,
    // not badFileName.
    for (char c : name)
        if (isControl(static_cast<unsigned char>(c)))
            fail(badFileNumber);
    DriveFileName result;
    auto colon = name.find(':');
    std::string_view filePart = name;
    if (colon != std::string_view::npos) {
        // The first colon must be the second character, so ":X" and "AB:X" fail. A further colon
        // stays in the file part, which refuses it.
        if (colon != 1 || !isLetter(name[0]))
            fail(badFileNumber);
        result.drive = upper(name[0]);
        filePart = name.substr(colon + 1);
    }
    if (!isShortName(filePart))
        fail(badFileName);
    // The drive letter is raised to upper case, but the name keeps its case.
    result.shortName = std::string(filePart);
    return result;
}

std::string upperName(std::string_view name) {
    std::string result(name);
    for (char& c : result)
        c = upper(c);
    return result;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths also keep the index within `b` below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

}  // namespace suite
