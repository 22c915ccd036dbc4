// CALLERS as the board left it, whatever bytes it holds, through callscan,
// over a CALR-TOS an earlier scan may have left, with Esc pressed at a poll
// the input chooses. Whatever ends the scan, CALR-TOS is afterwards either
// the whole new file (a normal end) or byte for byte the old one (any other
// end), and the file it was built in is gone.
//
// The input: one byte, the poll Esc is pressed at (0: never) with its high
// bit saying a CALR-TOS.NEW of a killed run is lying there; one byte, the
// earlier CALR-TOS's length in records plus one (0: there is none); that
// many records of it; the rest is CALLERS.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_run.h"

namespace {

constexpr std::size_t recordLength = 64;

// The records a scan that reaches its end writes for `callers`, worked out
// here on their own: each logon line after the first record, but the
// operator's, with the tail of the record before it, padded to whole
// blocks. False when a name too long stops the scan.
bool scanOf(std::string_view callers, std::string& records) {
    // The record count rounds the length in records half away from zero.
    std::size_t count = (callers.size() * 2 + recordLength) / (2 * recordLength);
    auto record = [&](std::size_t i) {
        std::string r(recordLength, '\0');
        if (i * recordLength < callers.size())
            callers.substr(i * recordLength, recordLength).copy(r.data(), recordLength);
        return r;
    };
    std::string carried = record(0);
    for (std::size_t i = 1; i < count; ++i) {
        std::string line = record(i);
        std::size_t marker = line.find(" on at");
        if (marker != std::string::npos && line.compare(0, marker, "SYSOP") != 0) {
            if (marker > 33)
                return false;
            records += line.substr(0, marker) + std::string(33 - marker, ' ') + line.substr(marker + 7, 8) + "  " +
                       line.substr(marker + 17, 8) + "  " + carried.substr(55, 9) + "\r\n";
        }
        carried = line;
    }
    if (records.size() % 128 != 0)
        records += std::string(recordLength, '\0');
    return true;
}

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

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
    fuzzing::expectCleanEnd(status, false);

    struct stat info {};
    if (::stat("C/CALR-TOS.NEW", &info) == 0)
        fault("a CALR-TOS.NEW was left");
    std::string left = fuzzing::get("C/CALR-TOS");
    std::string whole;
    bool scanEnds = scanOf(callers, whole);
    if (status == 0) {
        if (!scanEnds || left != whole)
            fault("a scan that ended normally did not leave its whole CALR-TOS");
    } else if (left != (hadFile ? std::string(previous) : std::string("(missing)"))) {
        fault("a scan that did not end normally changed CALR-TOS");
    }
    return 0;
}
