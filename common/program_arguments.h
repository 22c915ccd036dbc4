// The command line: the programs take their questions from the dialogue,
// so the only arguments are --help (or -h) and --version. Anything else is
// a usage error. None of them touches a file or the terminal's modes.
#pragma once

#include <optional>
#include <string_view>

namespace suite {

// What a program says about itself.
struct ProgramText {
    std::string_view name;  // "callscan"
    std::string_view help;  // the whole --help text, ending in a line end
};

// The version of the suite, from the build's one project version.
std::string_view suiteVersion();

inline constexpr int usageError = 64;

// Handles the arguments before anything else runs: an exit status when the
// program ends there (0 after --help or --version, 64 after a usage error,
// 1 when the text could not be written), nothing when the dialogue is to
// run.
std::optional<int> answerArguments(int argc, const char* const* argv, const ProgramText& text);

}  // namespace suite
