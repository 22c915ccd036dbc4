// --help, --version and the usage line.
#include "common/program_arguments.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/cp437.h"
#include "common/host/terminal.h"

namespace suite {

namespace {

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
    // It comes from outside: a byte that could act on the terminal is
    // shown as "?".
    usage += terminalSafeText(wrong, false);
    usage += "'; usage: ";
    usage += text.name;
    usage += " [-h | --help | --version], the rest is asked at the screen\n";
    host::writeStandardError(usage);
    return usageError;
}

}  // namespace suite
