// Keys pressed while a summary works: Esc in any phase, Ctrl-C in either
// sort, function keys, anything. The answers ask for every report; the
// first byte chooses the edition, the rest are the keys, one per poll.
#include <string>

#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzzing::enterScratchBoard();
    bool pruning = data[0] & 1;
    std::string keys = pruning ? "A\n8\nB\nC\nY\nY\nY\n" : "A\nB\nC\nY\nY\nY\n";
    keys.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzing::layBoard(fuzzing::boardCallers, fuzzing::boardUsers, fuzzing::boardCalls);
    int status = fuzzing::runWithKeys(keys, pruning ? fuzzing::runUserprune : fuzzing::runUsersum);
    fuzzing::expectCleanEnd(status, pruning ? fuzzing::Program::userprune : fuzzing::Program::usersum);
    return 0;
}
