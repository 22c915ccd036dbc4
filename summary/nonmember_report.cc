// The non-member summary: the remembered callers sorted in the user table,
// a second pass over CALR-TOS for their calls and time, and their report on
// the screen, in USER-SUM and on the printer.
#include "common/error_numbers.h"
#include "summary/summary_run.h"

namespace summary {

using suite::Field;
using suite::LineEnd;
using suite::Tab;
using suite::Using;

namespace {

// The names leave the non-member table for the key column, in slot order;
// every other column is cleared.
void moveNames(Run& run) {
    run.line = Line::nonMemberMove;
    UserTable& names = run.table;
    int j = 1;
    for (int i = 1; i <= nameLimit; ++i) {
        names.userSeconds[i] = 0;
        names.userCalls[i] = 0;
        // j is never ahead of i, so clearing entry i cannot wipe a name already moved. Names in
        // slots 3 and 7 end up in entries 1 and 2.
        names.userKey[i].clear();
        std::string& slot = run.nonMembers.names.slot[i];
        if (!slot.empty()) {
            names.userKey[j] = std::move(slot);
            // A moved-from string may still hold text; cleared, it lets a repeat of the phase find
            // the slot empty.
            slot.clear();
            ++j;
        }
    }
    names.userCount = static_cast<std::int16_t>(j - 1);
}

void secondPass(Run& run) {
    run.line = Line::nonMemberOpen;
    CallRecords calls(run, Line::nonMemberCount);
    UserTable& names = run.table;
    // Positions kept from earlier lookups belong to the table as it was before moveNames refilled
    // it, and would now point at other names.
    run.lookup.forget();
    for (int r = 1; r <= calls.recordCount(); ++r) {
        run.escCheck();
        run.line = Line::nonMemberRead;
        if (run.watch != nullptr)
            run.watch->reading(r);
        calls.read(r);
        // The first pass has met every record this one reads: none stops it.
        const CallVerdict verdict = calls.verdict();
        // These three tests come first because only a call that passes them is used for its
        // seconds and its caller.
        if (verdict.fate == CallFate::endsPass)
            break;
        if (verdict.fate == CallFate::stopsRun)
            suite::fail(verdict.errorNumber);
        if (verdict.fate == CallFate::skipped)
            continue;
        const auto duration = static_cast<std::int16_t>(*verdict.seconds);
        const CallerName& caller = verdict.caller;
        run.line = Line::nonMemberFind;
        // Zero means the caller is not among the names moved into the table, and the call is left
        // out of the sums. The search relies on the sort done before this pass.
        int k = run.lookup.find(names, names.userCount, caller, run.probeIndex);
        if (k == 0)
            continue;
        run.screen.printText(caller.words(), LineEnd::keepOpen);
        countOne(run.foundEchoCount);
        // Every tenth echo adds the date of the call. The count lives in run and is not set back
        // here, so it goes on from the value it already has.
        if (run.foundEchoCount % 10 == 0)
            run.screen.print({Tab{33}, calls.callDate()}, LineEnd::keepOpen);
        run.screen.endLine();
        names.userSeconds[k] += duration;
        countOne(names.userCalls[k]);
        if (run.watch != nullptr)
            run.watch->secondPass({r, calls.callDate(), calls.callItem(), duration, k, caller});
    }
}

void printHeading(Run& run, suite::TextOutFile& report) {
    run.line = Line::nonMemberHeading;
    suite::Screen& screen = run.screen;
    std::string title = "MERIDOX Non-member Summary for " + run.period.from + " thru " + run.period.thru;
    screen.start();
    screen.print({title});
    report.print({title});
    if (run.nonMembers.incomplete) {
        screen.print({"(Incomplete list - reached", nameLimit, "name limit)"});
        report.print({"(Incomplete list - reached", nameLimit, " name limit)"});
    }
    screen.print({});
    report.print({" "});
    screen.print({Tab{6}, "NAME", Tab{28}, "CALLS   HOURS"});
    report.print({Tab{6}, "NAME", Tab{28}, "CALLS   HOURS"});
    screen.print({});
    report.print({" "});
}

void printPageHeader(Run& run) {
    run.line = Line::nonMemberPage;
    suite::Printer& printer = run.printer;
    printer.formFeed();
    printer.print({"    Non-member Summary"});
    printer.print({"    For ", run.period.from, " thru ", run.period.thru});
    printer.print({});
    printer.print({});
    printer.print({Tab{10}, "NAME", Tab{32}, "CALLS   HOURS"});
    printer.print({});
    run.pages.linesOnPage = 0;
    run.pages.headingDue = false;
}

void printNames(Run& run, suite::TextOutFile& report) {
    const UserTable& names = run.table;
    bool printing = run.answers.nonMemberHardCopy;
    for (int i = 1; i <= names.userCount; ++i) {
        run.escCheck();
        run.line = Line::nonMemberLine;
        float hours = names.userSeconds[i] / 3600.0f;
        // A name left out here still counts in the totals and in the number of unique names, since
        // printTotals works on the whole table. 180 seconds are 0.05 hours and give no line; 720
        // seconds are 0.2 and do.
        if (run.edition.listsOnlyTenthHourNonMembers && hours < 0.1f)
            continue;
        std::string name = displayName(names.userKey[i]);
        if (printing) {
            if (run.pages.headingDue) {
                printPageHeader(run);
            } else {
                // The first name after a heading is not counted, so a page takes one name more
                // than the limit: with a limit of 3, names 1 to 4 share a page, as the count
                // reaches 4 only at name 5.
                countOne(run.pages.linesOnPage);
                if (run.pages.linesOnPage > nonMemberCountPerPage)
                    printPageHeader(run);
            }
            // Set again, because printPageHeader leaves its own line number behind.
            run.line = Line::nonMemberLine;
            run.printer.print({Tab{5}, Using{nameField}, Field(name), Using{callsField}, Field(names.userCalls[i]),
                               Using{hoursField}, Field(hours)});
        }
        run.screen.print({Using{nameField}, Field(name), Using{callsField}, Field(names.userCalls[i]),
                          Using{hoursField}, Field(hours)});
        report.print({Using{nameField}, Field(name), Using{callsField}, Field(names.userCalls[i]), Using{hoursField},
                      Field(hours)});
    }
}

void printTotals(Run& run, suite::TextOutFile& report) {
    run.line = Line::nonMemberTotals;
    const UserTable& names = run.table;
    // Adds to what nameTotals already holds, so it relies on countNonMembers having set it to
    // zero.
    run.addUpTotals(run.nameTotals);
    double hours = run.nameTotals.seconds / 3600;
    for (suite::PrintTarget* target : {static_cast<suite::PrintTarget*>(&run.screen),
                                       static_cast<suite::PrintTarget*>(&report)}) {
        target->print({label("Non-member Totals", 9), Using{totalCallsField}, Field(run.nameTotals.calls), Using{totalHoursField},
                       Field(hours)});
        target->print({Using{"####"}, Field(names.userCount), " Unique Names"});
    }
    if (run.answers.nonMemberHardCopy) {
        run.printer.print({});
        run.printer.print({label("    Non-member Totals", 9), Using{totalCallsField}, Field(run.nameTotals.calls),
                           Using{totalHoursField}, Field(hours)});
        run.printer.print({Tab{4}, Using{"#####"}, Field(names.userCount), " Unique Names"});
    }
}

// One pass of the phase, from closing the users file to the totals; false
// when Ctrl-C abandoned the sort of the names.
bool summariseNonMembers(Run& run) {
    // Nothing of this phase has gone to USER-SUM when this answers false, so a repeat leaves no
    // half report behind.
    if (!countNonMembers(run))
        return false;
    suite::TextOutFile& report = run.files.textOut(sumFile);
    printHeading(run, report);
    printNames(run, report);
    printTotals(run, report);
    return true;
}

}  // namespace

// The order matters: the names must be in the table before the sort, and sorted before secondPass
// looks callers up. False means the sort was abandoned, with the names already moved and no calls
// counted.
bool countNonMembers(Run& run) {
    run.line = Line::nonMemberClose;
    run.files.close(usersFile);
    run.files.close(tosFile);
    moveNames(run);
    run.nameTotals = CallTotals{};
    run.pages.headingDue = true;
    run.escCheck();
    run.screen.print({});
    run.screen.print({});
    run.screen.print({"Non-member analysis..."});
    run.line = Line::nonMemberSort;
    if (!run.sortUsers(run.table.userCount))
        return false;
    secondPass(run);
    return true;
}

// The repeat has a count of 0, so its sort takes one empty range and looks for Ctrl-C at most
// once; the report then shows its heading and zero totals.
void writeNonMemberSummary(Run& run) {
    // Ctrl-C during the sort of the names starts the phase again; the names
    // have left the non-member table by then, so it runs with none.
    while (!summariseNonMembers(run)) {
    }
}

}  // namespace summary
