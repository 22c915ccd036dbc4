// CALR-TOS as any program may have left it, through both summaries. The
// first byte chooses the edition and the reports; the rest is the file.
#include "fuzz/fuzz_run.h"

namespace {

// The answers for the choices in `choice`: edition, member list on the
// printer, non-member summary and its hard copy.
std::string answersFor(unsigned choice) {
    std::string keys = "A\n";
    if (choice & 1)
        keys += "8\n";
    keys += "B\nC\n";
    keys += (choice & 2) ? "Y\n" : "N\n";
    keys += (choice & 4) ? "Y\n" : "N\n";
    if (choice & 4)
        keys += (choice & 8) ? "Y\n" : "N\n";
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzzing::enterScratchBoard();
    unsigned choice = data[0];
    std::string_view calls(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzing::layBoard(fuzzing::boardCallers, fuzzing::boardUsers, calls);
    int status = fuzzing::runWithKeys(answersFor(choice), (choice & 1) ? fuzzing::runUserprune : fuzzing::runUsersum);
    fuzzing::expectCleanEnd(status, true);
    return 0;
}
