// A whole board described in a few bytes: how many users, callers who are
// not users, and calls or log lines, a seed, the shape of the names and
// calls, made into full USERS, CALR-TOS and CALLERS files, with records of
// the input's own laid over them. So a run meets what a board of years
// holds: more than 999 users, a full table of non-members, pages of the
// printed lists, a user calling thousands of times, calls of nearly 32767
// seconds, files past 32767 records. Each run is then checked whole: the
// scan's CALR-TOS against the scan worked out here, a summary's USER-SUM,
// USERS.WRK and printer against the summary worked out here.
//
// The input, bytes from 0:
//   0      bits 0-1 the program (0 and 3 usersum, 1 userprune, 2 callscan);
//          bit 2 member hard copy; bit 3 non-member summary; bit 4
//          non-members on hard copy; bits 5-6 the screen (nowhere, a
//          terminal, a UTF-8 terminal, a plain file)
//   1      userprune: the minimum security typed; callscan: the poll Esc
//          is pressed at (0: never)
//   2-3    users (USERS records), low byte first: below 0x8000 up to 159,
//          below 0xF000 up to 2099, from 0xF000 32760 to 32775
//   4-5    callers who are not users, up to 1200
//   6-7    CALR-TOS records, or for callscan CALLERS lines, counted as
//          the users
//   8      the longest call in minutes (durations are spread from one
//          second up to it; 0: every call takes no time)
//   9      the board's shape, one bit each: every call by the first user;
//          some users sharing a key with the user before; code-page 437
//          letters in names; NEWUSER, one-word, blank-first and zero-first
//          names; one call of 32767 seconds; one of 32768; years before 81;
//          calls of no time; for callscan, a logon name too long
//   10-11  the seed
//   then   records laid over the files, each: a byte whose bits 0-1 choose
//          USERS, CALR-TOS or CALLERS (3: CALR-TOS) and bits 2-3 what is
//          laid (a record filled with one byte, the record's bytes, the
//          file cut there, a copy of another record); two bytes, the
//          record's number (from 0, low byte first, taken modulo the
//          records plus one); then the fill byte, the record's bytes (as
//          many as the input still holds), the cut's length within the
//          record, or the two bytes of the record copied.
#include <string>

#include "fuzz/fuzz_run.h"
#include "fuzz/made_board.h"

namespace {

constexpr std::size_t headerLength = 2 + fuzzing::boardDescriptionLength;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerLength)
        return 0;
    fuzzing::enterScratchBoard();
    const unsigned program = data[0] & 3;
    const auto screen = static_cast<fuzzing::ScreenTo>((data[0] >> 5) & 3);
    const auto [users, calls, callers] = fuzzing::layMadeBoard(
        data + 2, program == 2, std::string_view(reinterpret_cast<const char*>(data) + headerLength, size - headerLength));

    if (program == 2) {
        const unsigned escAt = data[1];
        std::string keys = "A\nC\n";
        if (escAt > 0)
            keys += std::string(escAt - 1, 'x') + "\x1b";
        int status = fuzzing::runWithKeys(keys, fuzzing::runCallscan, screen);
        fuzzing::expectCleanEnd(status, fuzzing::Program::callscan);
        std::string whole;
        bool scanEnds = fuzzing::scanOf(callers, whole);
        std::string left = fuzzing::get("C/CALR-TOS");
        if (status == 0 && (!scanEnds || left != whole))
            fuzzing::fault("a scan that ended normally did not leave its whole CALR-TOS");
        if (status == 1 && scanEnds)
            fuzzing::fault("a scan of a log it can read ended with an error");
        if (status == 2 && escAt == 0)
            fuzzing::fault("a scan stopped with no Esc pressed");
        if (status != 0 && left != "(missing)")
            fuzzing::fault("a scan that did not end normally left a CALR-TOS");
        return 0;
    }

    fuzzing::SummaryAnswers answers;
    answers.pruning = program == 1;
    answers.minSecurity = data[1];
    answers.memberHardCopy = data[0] & 4;
    answers.nonMemberSummary = data[0] & 8;
    answers.nonMemberHardCopy = answers.nonMemberSummary && (data[0] & 16);
    int status = fuzzing::runWithKeys(fuzzing::summaryKeys(answers),
                                      answers.pruning ? fuzzing::runUserprune : fuzzing::runUsersum, screen);
    fuzzing::expectCleanEnd(status, answers.pruning ? fuzzing::Program::userprune : fuzzing::Program::usersum);
    fuzzing::expectSummaryOf(users, calls, answers, status);
    return 0;
}
