// Whatever the operator types, answers and keys pressed ahead alike, at any
// of the three programs. The first byte chooses the program; the rest is
// the whole of standard input.
#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzzing::enterScratchBoard();
    int (*const programs[])() = {fuzzing::runCallscan, fuzzing::runUsersum, fuzzing::runUserprune};
    const fuzzing::Program named[] = {fuzzing::Program::callscan, fuzzing::Program::usersum,
                                      fuzzing::Program::userprune};
    unsigned which = data[0] % 3;
    std::string_view keys(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzing::layBoard(fuzzing::boardCallers, fuzzing::boardUsers, fuzzing::boardCalls);
    int status = fuzzing::runWithKeys(keys, programs[which]);
    fuzzing::expectCleanEnd(status, named[which]);
    return 0;
}
