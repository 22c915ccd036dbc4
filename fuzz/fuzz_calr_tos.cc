// CALR-TOS as any program may have left it, through both summaries. The
// first byte chooses the edition and the reports (bits 0 to 3) and where
// the screen goes (bits 4 and 5); the rest is the file. The run's USER-SUM,
// USERS.WRK and printer must be those of the summary worked out on its own.
#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzzing::enterScratchBoard();
    unsigned choice = data[0];
    fuzzing::SummaryAnswers answers;
    answers.pruning = choice & 1;
    answers.minSecurity = 8;
    answers.memberHardCopy = choice & 2;
    answers.nonMemberSummary = choice & 4;
    answers.nonMemberHardCopy = answers.nonMemberSummary && (choice & 8);
    const auto screen = static_cast<fuzzing::ScreenTo>((choice >> 4) & 3);
    std::string_view calls(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzing::layBoard(fuzzing::boardCallers, fuzzing::boardUsers, calls);
    int status = fuzzing::runWithKeys(fuzzing::summaryKeys(answers),
                                      answers.pruning ? fuzzing::runUserprune : fuzzing::runUsersum, screen);
    fuzzing::expectCleanEnd(status, answers.pruning ? fuzzing::Program::userprune : fuzzing::Program::usersum);
    fuzzing::expectSummaryOf(fuzzing::boardUsers, calls, answers, status);
    return 0;
}
