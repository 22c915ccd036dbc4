// CALLERS as the board left it, whatever bytes it holds, through callscan,
// over a CALR-TOS an earlier scan may have left, with Esc pressed at a poll
// the input chooses. Whatever ends the scan, CALR-TOS is afterwards either
// the whole new file (a normal end) or byte for byte the old one (any other
// end), and the file it was built in is gone. The whole new file is the
// scan worked out on its own (fuzzing::scanOf).
//
// The input: one byte, the poll Esc is pressed at (0: never) with its high
// bit saying a CALR-TOS.NEW of a killed run is lying there; one byte, the
// earlier CALR-TOS's length in records plus one (0: there is none); that
// many records of it; the rest is CALLERS.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_run.h"

namespace {

constexpr std::size_t recordLength = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    fuzzing::enterScratchBoard();
    const unsigned escAt = data[0] & 0x7F;
    const bool leftover = (data[0] & 0x80) != 0;
    const bool hadFile = data[1] != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string_view previous = rest.substr(0, std::min(rest.size(), (data[1] > 0 ? data[1] - 1 : 0) * recordLength));
    std::string_view callers = rest.substr(previous.size());

    fuzzing::layBoard(callers, fuzzing::boardUsers, fuzzing::boardCalls);
    fuzzing::put("C/CALR-TOS.NEW", "left by a killed run", leftover);
    fuzzing::put("C/CALR-TOS", previous, hadFile);

    std::string keys = "A\nC\n";
    if (escAt > 0)
        keys += std::string(escAt - 1, 'x') + "\x1b";
    int status = fuzzing::runWithKeys(keys, fuzzing::runCallscan);
    fuzzing::expectCleanEnd(status, fuzzing::Program::callscan);

    std::string left = fuzzing::get("C/CALR-TOS");
    std::string whole;
    bool scanEnds = fuzzing::scanOf(callers, whole);
    if (status == 0) {
        if (!scanEnds || left != whole)
            fuzzing::fault("a scan that ended normally did not leave its whole CALR-TOS");
    } else if (left != (hadFile ? std::string(previous) : std::string("(missing)"))) {
        fuzzing::fault("a scan that did not end normally changed CALR-TOS");
    }
    // Only a log the scan cannot read to its end (a name too long, more
    // records than its count holds) ends it with an error, only Esc stops it.
    if (status == 1 && scanEnds)
        fuzzing::fault("a scan of a log it can read ended with an error");
    if (status == 2 && escAt == 0)
        fuzzing::fault("a scan stopped with no Esc pressed");
    return 0;
}
