// Pass 1 over CALR-TOS: each call's duration, the reporting period, the
// caller found among the users, and the callers who are not users.
#include <tuple>

#include "common/conversions.h"
#include "common/text_ops.h"
#include "summary/summary_run.h"

namespace summary {

using suite::Access;
using suite::RecordFile;
using suite::Tab;

std::int16_t callSeconds(std::string_view hours, std::string_view minutes, std::string_view seconds) {
    return suite::roundToInt(3600 * suite::numericValue(hours) + 60 * suite::numericValue(minutes) +
                             suite::numericValue(seconds));
}

namespace {

std::string_view monthAndDay(std::string_view date) { return suite::leftText(date, 5); }
std::string_view year(std::string_view date) { return suite::rightText(date, 2); }

// True when the call date started the period.
bool startPeriod(Run& run, std::string_view date) {
    if (!run.period.unset || suite::charCode(date) <= 32)
        return false;
    run.period.from = run.period.thru = date;
    run.period.unset = false;
    return true;
}

void laterDatesOnly(Run& run, std::string_view date) {
    if (monthAndDay(date) > monthAndDay(run.period.thru))
        run.period.thru = date;
    if (year(date) > year(run.period.thru))
        run.period.thru = date;
}

void yearWindow(Run& run, std::string_view date) {
    if (year(run.period.from) < "81")
        run.period.from = date;
    if (year(date) < "81")
        return;
    if (year(date) < year(run.period.from))
        run.period.from = date;
    else if (monthAndDay(date) < monthAndDay(run.period.from))
        run.period.from = date;
    if (year(date) > year(run.period.thru))
        run.period.thru = date;
    else if (monthAndDay(date) > monthAndDay(run.period.thru))
        run.period.thru = date;
}

// A caller who is not a user: counted, shown, and remembered for the
// non-member summary in a slot starting from the caller's place among
// the users.
void noteNonMember(Run& run, const CallerName& caller, std::int16_t seconds, std::string_view callDate) {
    run.line = Line::nonMemberNote;
    run.nonMembers.totals.seconds += seconds;
    countOne(run.nonMembers.totals.calls);
    run.screen.print({caller.first + caller.last + " ", Tab{32}, callDate, " Not found"});
    if (!run.answers.nonMemberSummary)
        return;

    run.line = Line::nonMemberStore;
    std::string key = sortKey(caller.first, caller.last);
    int start = run.probeIndex == 0 ? 1 : run.probeIndex;
    auto examine = [&](int slot) {
        std::string& held = run.nonMembers.names.slot[slot];
        if (held.empty()) {
            held = key;
            countOne(run.nonMembers.nameCount);
            return true;
        }
        return held == key;
    };
    for (int slot = start; slot <= nameLimit; ++slot)
        if (examine(slot))
            return;
    for (int slot = 1; slot <= start; ++slot)
        if (examine(slot))
            return;
    run.screen.print({"Non-member count exceeds ", nameLimit, "- Summary incomplete"});
    run.nonMembers.incomplete = true;
}

}  // namespace

void notePeriod(Run& run, std::string_view callDate) {
    if (startPeriod(run, callDate))
        return;
    if (run.edition.periodRule == PeriodRule::laterDatesOnly)
        laterDatesOnly(run, callDate);
    else
        yearWindow(run, callDate);
}

CallRecords::CallRecords(Run& run, Line countLine)
    : file_(run.files.openRecordFile(tosFile, run.answers.tosDrive + ":CALR-TOS", 64, Access::readOnly)) {
    std::tie(callerName_, callDate_, middle_, hours_, minutes_, seconds_) =
        std::tuple_cat(file_.declareFields({33, 8, 12, 2, 4, 3}));
    run.line = countLine;
    recordCount_ = file_.recordCount();
    run.screen.print({});
    run.screen.print({"Reading CALR-TOS file..."});
}

bool CallRecords::read(int r) {
    file_.readRecord(r);
    return suite::charCode(callerName()) >= 'A';
}

void countCalls(Run& run) {
    run.period.unset = true;
    run.line = Line::passOpen;
    CallRecords calls(run, Line::passCount);
    UserTable& users = run.table;
    for (int r = 1; r <= calls.recordCount(); ++r) {
        run.escCheck();
        run.line = Line::passRead;
        if (!calls.read(r))
            break;
        run.line = Line::passPeriod;
        notePeriod(run, calls.callDate());
        run.line = Line::passDuration;
        std::int16_t duration = calls.duration();
        if (duration <= 0)
            continue;
        run.line = Line::passName;
        CallerName caller = splitCallerName(calls.callerName());
        if (!caller.usable)
            continue;
        run.line = Line::passFind;
        int k = findKey(users, users.userCount, sortKey(caller.first, caller.last), run.probeIndex);
        if (k == 0) {
            noteNonMember(run, caller, duration, calls.callDate());
            continue;
        }
        run.line = Line::passFound;
        run.screen.print({caller.first + caller.last});
        users.userSeconds[k] += duration;
        countOne(users.userCalls[k]);
    }
}

}  // namespace summary
