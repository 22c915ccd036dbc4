// Helpers shared by the tests: a scratch folder with drive folders, and
// whole files read and written as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error_numbers.h"

namespace testing_support {

// A fresh folder holding the drive folders A, B and C. While it lives it is
// the working directory, so it is the default drive.
class TempDrives {
public:
    TempDrives();
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);

// The error number a call fails with; 0 when it does not fail.
template <class Call>
int errorOf(Call&& call) {
    try {
        call();
    } catch (const suite::SuiteError& error) {
        return error.number;
    }
    return 0;
}

// What a program left on the screen and its exit status, run in the
// working directory with `keys` as its standard input (a file, so keys
// typed ahead are all there at the first poll) and its screen a file.
struct ProgramRun {
    int status = -1;
    std::string screen;
    std::string errors;
};
// `program` is a name in the build's bin folder. A file size limit in bytes
// stands in for a full disk.
ProgramRun runProgram(std::string_view program, std::string_view keys, long fileSizeLimit = -1);

// A fixed-length record: the text, then `fill` bytes up to the length.
std::string padded(std::string_view text, std::size_t length, char fill = ' ');

}  // namespace testing_support
