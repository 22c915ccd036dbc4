// CALLERS as the board left it, whatever bytes it holds, through callscan.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::enterScratchBoard();
    std::string_view callers(reinterpret_cast<const char*>(data), size);
    fuzzing::layBoard(callers, fuzzing::boardUsers, fuzzing::boardCalls);
    int status = fuzzing::runWithKeys("A\nC\n", fuzzing::runCallscan);
    fuzzing::expectCleanEnd(status, false);
    // CALR-TOS grows in whole blocks, whichever way the run ended.
    struct stat info {};
    if (::stat("C/CALR-TOS", &info) == 0 && info.st_size % 128 != 0)
        std::abort();
    return 0;
}
