// Pass 1 over CALR-TOS: each call's duration, the reporting period, the
// caller found among the users, and the callers who are not users.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "common/board_records.h"
#include "common/conversions.h"
#include "common/error_numbers.h"
#include "common/text_ops.h"
#include "summary/summary_run.h"

namespace summary {

using suite::Access;
using suite::RecordFile;
using suite::Tab;

namespace {

// The three fields as a call record holds them, one after the other: hours
// (2 bytes), minutes (4) and seconds (3), each blanks then digits. Their
// first eight bytes are read as one word, the first byte lowest, and every
// byte checked at once: blank or digit, no blank after a digit within a
// field, and a digit last in each. True with the three values; false for
// any other tail, which the fields' own reading takes.
bool tailAtOnce(const char* tail, int& hours, int& minutes, int& seconds) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t topBits = 0x80 * ones;
        constexpr std::uint64_t lowBits = 0x7F * ones;
        constexpr auto byte = [](int i) { return std::uint64_t{0x80} << (8 * i); };
        // Bytes 1 and 5 end the hours and the minutes; bytes 0, 2 and 6
        // start a field, every other one follows a byte of its own field.
        constexpr std::uint64_t fieldEnds = byte(1) | byte(5);
        constexpr std::uint64_t following = byte(1) | byte(3) | byte(4) | byte(5) | byte(7);
        std::uint64_t word;
        std::memcpy(&word, tail, 8);
        const unsigned lastDigit = static_cast<unsigned>(static_cast<unsigned char>(tail[8])) - '0';
        // Digits become 0 to 9: a byte is none when adding 118 to its low
        // seven bits, or the byte itself, sets its top bit. A blank is a
        // byte that is zero once blanks are taken away.
        const std::uint64_t lessZero = word ^ (0x30 * ones);
        const std::uint64_t digit = ~(((lessZero & lowBits) + 0x76 * ones) | lessZero) & topBits;
        const std::uint64_t lessBlank = word ^ (0x20 * ones);
        const std::uint64_t blank = ~(((lessBlank & lowBits) + lowBits) | lessBlank) & topBits;
        if ((digit | blank) != topBits || (digit & fieldEnds) != fieldEnds || ((digit << 8) & blank & following) != 0 ||
            lastDigit > 9)
            return false;
        // Blanks count as 0; each byte then joined with the one after it.
        const std::uint64_t values = lessZero & (0x0F * ones);
        const std::uint64_t pairs = values * 10 + (values >> 8);
        hours = static_cast<int>(pairs & 0xFF);
        minutes = static_cast<int>(((pairs >> 16) & 0xFF) * 100 + ((pairs >> 32) & 0xFF));
        seconds = static_cast<int>(((pairs >> 48) & 0xFF) * 10 + lastDigit);
        return true;
    }
}

}  // namespace

std::optional<std::int64_t> exactCallSeconds(std::string_view hours, std::string_view minutes,
                                             std::string_view seconds) {
    // Plain digits in all three, as written by callscan, add up in whole
    // numbers to the same sum, which is exact in a double either way.
    int h = 0;
    int m = 0;
    int s = 0;
    const bool inRecord = hours.size() == 2 && minutes.size() == 4 && seconds.size() == 3 &&
                          minutes.data() == hours.data() + 2 && seconds.data() == hours.data() + 6;
    if ((inRecord && tailAtOnce(hours.data(), h, m, s)) ||
        (suite::blanksThenDigits(hours, h) && suite::blanksThenDigits(minutes, m) &&
         suite::blanksThenDigits(seconds, s)))
        return 3600LL * h + 60LL * m + s;
    double sum = 0;
    try {
        sum = 3600 * suite::numericValue(hours) + 60 * suite::numericValue(minutes) + suite::numericValue(seconds);
    } catch (const suite::SuiteError&) {
        return std::nullopt;  // a part beyond the range of a double
    }
    // Past 2^62 (and for a sum that is no number) 64 bits are not enough.
    const double whole = suite::roundHalfAway(sum);
    if (!(whole > -4.6e18 && whole < 4.6e18))
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

namespace {

// Whether a duration fits the 16 bits the pass holds it in.
bool fitsTheCount(const std::optional<std::int64_t>& seconds) {
    return seconds && *seconds >= -32768 && *seconds <= 32767;
}

}  // namespace

std::int16_t callSeconds(std::string_view hours, std::string_view minutes, std::string_view seconds) {
    const std::optional<std::int64_t> sum = exactCallSeconds(hours, minutes, seconds);
    if (!fitsTheCount(sum))
        suite::fail(suite::overflow);
    return static_cast<std::int16_t>(*sum);
}

CallVerdict judgeCall(std::string_view callerName, std::string_view hours, std::string_view minutes,
                      std::string_view seconds) {
    CallVerdict verdict;
    if (suite::charCode(callerName) < 'A') {
        verdict.fate = CallFate::endsPass;
        return verdict;
    }
    verdict.seconds = exactCallSeconds(hours, minutes, seconds);
    if (!fitsTheCount(verdict.seconds)) {
        verdict.fate = CallFate::stopsRun;
        verdict.errorNumber = suite::overflow;
    } else if (*verdict.seconds <= 0) {
        verdict.fate = CallFate::skipped;
        verdict.skip = Skip::noDuration;
    } else if (verdict.caller = splitCallerName(callerName); !verdict.caller.usable) {
        verdict.fate = CallFate::skipped;
        verdict.skip = Skip::fewerThanTwoBlanks;
    }
    return verdict;
}

CallVerdict judgeCallRecord(std::string_view record) {
    std::string_view tail = record.substr(suite::carriedTailAt, suite::carriedTailWidth);
    return judgeCall(record.substr(suite::callerNameAt, suite::callerNameWidth), tail.substr(0, suite::tailHoursWidth),
                     tail.substr(suite::tailHoursWidth, suite::tailMinutesWidth),
                     tail.substr(suite::tailHoursWidth + suite::tailMinutesWidth, suite::tailSecondsWidth));
}

namespace {

// The parts of a date, compared in text order as keys are.
std::string_view monthAndDay(std::string_view date) { return date.substr(0, 5); }
std::string_view year(std::string_view date) { return date.substr(date.size() - std::min<std::size_t>(date.size(), 2)); }

// True when the call date started the period.
bool startPeriod(Run& run, std::string_view date) {
    if (!run.period.unset || suite::charCode(date) <= 32)
        return false;
    run.period.from = run.period.thru = date;
    run.period.unset = false;
    return true;
}

void laterDatesOnly(Run& run, std::string_view date) {
    if (compareKeys(monthAndDay(run.period.thru), monthAndDay(date)) < 0)
        run.period.thru = date;
    if (compareKeys(year(run.period.thru), year(date)) < 0)
        run.period.thru = date;
}

void yearWindow(Run& run, std::string_view date) {
    if (compareKeys(year(run.period.from), "81") < 0)
        run.period.from = date;
    if (compareKeys(year(date), "81") < 0)
        return;
    if (compareKeys(year(date), year(run.period.from)) < 0)
        run.period.from = date;
    else if (compareKeys(monthAndDay(date), monthAndDay(run.period.from)) < 0)
        run.period.from = date;
    if (compareKeys(year(run.period.thru), year(date)) < 0)
        run.period.thru = date;
    else if (compareKeys(monthAndDay(run.period.thru), monthAndDay(date)) < 0)
        run.period.thru = date;
}

// How far the search from `start` goes before it comes to `slot`: slots
// start to 999, then 1 on.
int searchDistance(int slot, int start) { return slot >= start ? slot - start : slot + nameLimit - start; }

// The first empty slot from `start` on, round to it again; 0 when all 999
// are taken.
int firstEmptySlot(const NonMembersMet& met, int start) {
    auto emptyIn = [&](int from, int to) {
        for (int slot = from; slot <= to;) {
            std::uint64_t free = ~met.filled[slot / 64] >> (slot % 64);
            if (free == 0) {
                slot = (slot / 64 + 1) * 64;
                continue;
            }
            int found = slot + std::countr_zero(free);
            return found <= to ? found : 0;
        }
        return 0;
    };
    int found = emptyIn(start, nameLimit);
    return found != 0 ? found : emptyIn(1, start - 1);
}

// A caller who is not a user: counted, shown, and remembered for the
// non-member summary in a slot starting from the caller's place among
// the users.
void noteNonMember(Run& run, const CallerName& caller, std::int16_t seconds, std::string_view callDate) {
    run.line = Line::nonMemberNote;
    run.nonMembers.totals.seconds += seconds;
    countOne(run.nonMembers.totals.calls);
    run.screen.print({caller.wordsAndBlank(), Tab{32}, callDate, " Not found"});
    if (!run.answers.nonMemberSummary)
        return;

    run.line = Line::nonMemberStore;
    int start = run.probeIndex == 0 ? 1 : run.probeIndex;
    NonMembersMet& met = run.nonMembers;
    // The slots are searched from the caller's place on, round to it
    // again: the first that is empty takes the name, one that holds it
    // ends the search. The two nearest candidates decide the same.
    int empty = firstEmptySlot(met, start);
    int holding = 0;
    std::vector<std::int16_t>& slots = met.slotsOf[caller.words()];
    for (int slot : slots)
        if (holding == 0 || searchDistance(slot, start) < searchDistance(holding, start))
            holding = slot;
    if (empty != 0 && (holding == 0 || searchDistance(empty, start) < searchDistance(holding, start))) {
        sortKeyInto(met.names.slot[empty], caller.first, caller.last);
        met.filled[empty / 64] |= std::uint64_t{1} << (empty % 64);
        slots.push_back(static_cast<std::int16_t>(empty));
        countOne(met.nameCount);
        return;
    }
    if (holding != 0)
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
    : file_(run.files.openRecordFile(tosFile, run.answers.tosDrive + ":CALR-TOS", suite::tosRecordLength,
                                     Access::readOnly)) {
    std::tie(callerName_, callDate_, middle_, hours_, minutes_, seconds_) =
        std::tuple_cat(file_.declareFields(suite::tosViews));
    run.line = countLine;
    recordCount_ = file_.recordCount();
    run.screen.print({});
    run.screen.print({"Reading CALR-TOS file..."});
}

void CallRecords::read(int r) { file_.readRecord(r); }

void countCalls(Run& run) {
    run.period.unset = true;
    run.lookup.forget();
    run.line = Line::passOpen;
    CallRecords calls(run, Line::passCount);
    UserTable& users = run.table;
    int end = 0;
    for (int r = 1; r <= calls.recordCount(); ++r) {
        run.escCheck();
        run.line = Line::passRead;
        if (run.watch != nullptr)
            run.watch->reading(r);
        calls.read(r);
        const CallVerdict verdict = calls.verdict();
        if (verdict.fate == CallFate::endsPass) {
            end = r;
            break;
        }
        run.line = Line::passPeriod;
        notePeriod(run, calls.callDate());
        run.line = Line::passDuration;
        if (verdict.fate == CallFate::stopsRun)
            suite::fail(verdict.errorNumber);
        if (verdict.fate == CallFate::skipped)
            continue;
        const auto duration = static_cast<std::int16_t>(*verdict.seconds);
        const CallerName& caller = verdict.caller;
        run.line = Line::passFind;
        int k = run.lookup.find(users, users.userCount, caller, run.probeIndex);
        if (k == 0) {
            noteNonMember(run, caller, duration, calls.callDate());
        } else {
            run.line = Line::passFound;
            run.screen.printText(caller.words());
            users.userSeconds[k] += duration;
            countOne(users.userCalls[k]);
        }
        if (run.watch != nullptr)
            run.watch->firstPass({r, calls.callDate(), calls.callItem(), duration, k, caller});
    }
    if (run.watch != nullptr)
        run.watch->passEnded(end);
}

}  // namespace summary
