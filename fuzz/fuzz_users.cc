// USERS as the board keeps it, whatever bytes it holds, through both
// summaries; userprune also copies it to USERS.WRK and reads that back.
// The first byte chooses the edition (bit 0), the reports (bit 1), where
// the screen goes (bits 2 and 3) and the minimum security (bits 4 to 7, in
// sixteens). The run's USER-SUM, USERS.WRK and printer must be those of the
// summary worked out on its own.
#include <string>

#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzzing::enterScratchBoard();
    unsigned choice = data[0];
    std::string_view users(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzing::layBoard(fuzzing::boardCallers, users, fuzzing::boardCalls);
    fuzzing::SummaryAnswers answers;
    answers.pruning = choice & 1;
    answers.minSecurity = static_cast<int>(choice >> 4) * 16;
    answers.memberHardCopy = choice & 2;
    answers.nonMemberSummary = true;
    answers.nonMemberHardCopy = choice & 2;
    const auto screen = static_cast<fuzzing::ScreenTo>((choice >> 2) & 3);
    int status = fuzzing::runWithKeys(fuzzing::summaryKeys(answers),
                                      answers.pruning ? fuzzing::runUserprune : fuzzing::runUsersum, screen);
    fuzzing::expectCleanEnd(status, answers.pruning ? fuzzing::Program::userprune : fuzzing::Program::usersum);
    fuzzing::expectSummaryOf(users, fuzzing::boardCalls, answers, status);
    return 0;
}
