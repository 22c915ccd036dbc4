// The run as one sequence of phases, the dialogue, the Esc check, the
// error stop and the end of the run.
#include <new>
#include <string>

#include "common/error_numbers.h"
#include "summary/summary_run.h"

namespace summary {

using suite::LineEnd;
using suite::SuiteError;

namespace {

std::string inLine(Line line) {
    return " in line " + lineText(line);
}

std::string firstCharacter(const std::string& answer) {
    return answer.substr(0, 1);
}

bool yes(const std::string& answer) {
    return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

// Closing comes first on every way out; a write held back that cannot be
// made is reported at the line that wrote it, on the screen as it was then.
int errorStop(Run& run, const SuiteError& error) {
    SuiteError reported = run.files.closeAllAfter(error);
    Line line = run.line;
    if (reported.fromHeldWrite) {
        run.screen.backTo(reported.heldAt);
        line = static_cast<Line>(reported.heldAt.place);
    }
    if (!run.edition.errorHint.empty() && static_cast<int>(line) == 0)
        run.screen.print({run.edition.errorHint});
    run.screen.print({"Error", static_cast<std::int16_t>(reported.number), "at line",
                      static_cast<std::int16_t>(line)});
    suite::stopNotice(run.screen, inLine(Line::errorStopStop));
    host::reportHostFailure(run.edition.programName, reported.hostDetail);
    return 1;
}

int stopRun(Run& run, Line stoppedAt) {
    try {
        run.files.closeAll();
    } catch (const SuiteError& closing) {
        return errorStop(run, closing);
    }
    suite::stopNotice(run.screen, inLine(stoppedAt));
    return 2;
}

int endOfRun(Run& run) {
    run.line = Line::endOfRun;
    if (run.hardCopy())
        run.printer.formFeed();
    run.files.closeAll();
    if (run.edition.removesWorkFile) {
        run.line = Line::removeWork;
        run.files.deleteFile("USERS.WRK");
    }
    suite::programEnd(run.screen);
    return 0;
}

// Pass 1 and the member summary, unless Ctrl-C abandons the sort of the
// users; true when they ran.
bool summariseMembers(Run& run) {
    run.line = Line::sortUsers;
    run.pages = Pages{};
    if (!run.sortUsers(run.table.userCount))
        return false;
    countCalls(run);
    writeMemberSummary(run);
    return true;
}

int runPhases(Run& run) {
    askQuestions(run);
    if (run.edition.prunesUsers)
        pruneUsers(run);
    loadUsers(run);
    // Abandoning the sort of the users skips pass 1 and the member
    // summary; a non-member summary would then have nothing to report and
    // no report file to go to, so the run ends there.
    if (!summariseMembers(run))
        return endOfRun(run);
    if (run.answers.nonMemberSummary)
        writeNonMemberSummary(run);
    return endOfRun(run);
}

}  // namespace

void Run::escCheck() {
    if (keysPolled && suite::keyPressed(suite::escKey))
        throw suite::StopRun{};
}

void Run::addUpTotals(CallTotals& totals) {
    for (int i = 1; i <= table.userCount; ++i) {
        totals.seconds += table.userSeconds[i];
        addCount(totals.calls, table.userCalls[i]);
    }
}

bool Run::sortUsers(int count) {
    screen.print({"Sorting .."}, LineEnd::keepOpen);
    return sortUserTable(table, count, [this] {
        if (keysPolled && suite::keyPressed(suite::ctrlCKey))
            return false;
        screen.print({"."}, LineEnd::keepOpen);
        return true;
    });
}

void addCount(std::int16_t& count, int value) {
    int sum = count + value;
    if (sum > 32767 || sum < -32768)
        suite::fail(suite::overflow);
    count = static_cast<std::int16_t>(sum);
}

void countOne(std::int16_t& count) { addCount(count, 1); }

void askQuestions(Run& run) {
    run.line = Line::dialogue;
    Answers& answers = run.answers;
    suite::Screen& screen = run.screen;
    answers.usersDrive = firstCharacter(screen.ask("USERS file is on drive: "));
    if (run.edition.prunesUsers)
        answers.minSecurity = screen.ask("Delete USERS with security less than: ");
    answers.tosDrive = firstCharacter(screen.ask("CALR-TOS file is on drive: "));
    answers.sumDrive = firstCharacter(screen.ask("USER-SUM file will be on drive: "));
    answers.memberHardCopy = yes(screen.ask("Do you want a member list on hard copy? (Y/N)"));
    answers.nonMemberSummary = yes(screen.ask("Do you want a non-member summary (Y/N)"));
    if (answers.nonMemberSummary)
        answers.nonMemberHardCopy = yes(screen.ask("Do you want non-members on hard copy? (Y/N)"));

    run.line = Line::notices;
    if (!answers.nonMemberSummary)
        screen.print({"Summarize members only"});
    screen.print({run.hardCopy() ? "Make printer ready" : "No hard copy"});
}

int runSummary(const Edition& edition) {
    Run run(edition);
    run.screen.start();
    run.screen.print({"MERIDOX USERS File Sort and Time on System Summary"});
    run.screen.print({});
    // A run that a signal ends leaves through the file table's own end:
    // what is held back still goes to the drive, and the screen is taken
    // back to the first held write that did not fit.
    try {
        return runPhases(run);
    } catch (const suite::StopRun&) {
        return stopRun(run, Line::escStop);
    } catch (const TooBig&) {
        return stopRun(run, Line::tooBigStop);
    } catch (const SuiteError& error) {
        return errorStop(run, error);
    } catch (const std::bad_alloc&) {
        return errorStop(run, SuiteError(suite::outOfMemory));
    }
}

int runEdition(const Edition& edition, int argc, const char* const* argv) {
    if (auto done = suite::answerArguments(argc, argv, edition.text))
        return *done;
    return host::runUnderSession(edition.programName, [&] { return runSummary(edition); });
}

}  // namespace summary
