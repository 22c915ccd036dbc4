// USERS as the board keeps it, whatever bytes it holds, through both
// summaries; userprune also copies it to USERS.WRK and reads that back.
// The first byte chooses the edition, the minimum security and the reports.
#include <string>

#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzzing::enterScratchBoard();
    unsigned choice = data[0];
    std::string_view users(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzing::layBoard(fuzzing::boardCallers, users, fuzzing::boardCalls);
    bool pruning = choice & 1;
    std::string keys = "A\n";
    if (pruning)
        keys += std::to_string((choice >> 4) * 16) + "\n";
    keys += "B\nC\n";
    keys += (choice & 2) ? "Y\nY\nY\n" : "N\nY\nN\n";
    int status = fuzzing::runWithKeys(keys, pruning ? fuzzing::runUserprune : fuzzing::runUsersum);
    fuzzing::expectCleanEnd(status, true);
    return 0;
}
