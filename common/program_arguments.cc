// --help, --version and the usage line.
#include "common/program_arguments.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/host/terminal.h"

namespace suite {

namespace {

// An argument shown back in the usage line: it comes from outside, so a
// control byte in it is shown as "?" and never sent to the terminal.
std::string shownArgument(std::string_view argument) {
    std::string shown;
    for (char c : argument) {
        auto byte = static_cast<unsigned char>(c);
        shown.push_back(byte < 32 || byte == 127 ? '?' : c);
    }
    return shown;
}

int written(bool ok) { return ok ? 0 : 1; }

}  // namespace

std::string_view suiteVersion() { return SUITE_VERSION; }

std::optional<int> answerArguments(int argc, const char* const* argv, const ProgramText& text) {
    if (argc <= 1)
        return std::nullopt;
    std::string_view first = argv[1];
    if (argc == 2 && (first == "--help" || first == "-h"))
        return written(host::writeStandardOutput(text.help));
    if (argc == 2 && first == "--version") {
        std::string version(text.name);
        version += " (MERIDOX call summary suite) ";
        version += suiteVersion();
        version += '\n';
        return written(host::writeStandardOutput(version));
    }
    // The argument named is the first one that is not known, or the one too
    // many after a known one.
    std::string_view known[] = {"--help", "-h", "--version"};
    std::string_view wrong = first;
    if (argc > 2 && std::find(std::begin(known), std::end(known), first) != std::end(known))
        wrong = argv[2];
    std::string usage(text.name);
    usage += ": unknown argument '";
    usage += shownArgument(wrong);
    usage += "'; usage: ";
    usage += text.name;
    usage += " [--help | --version], the rest is asked at the screen\n";
    host::writeStandardError(usage);
    return usageError;
}

}  // namespace suite
