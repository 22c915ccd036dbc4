// The summary worked out on its own from USERS and CALR-TOS, as plainly as
// the summary describes it, to compare a run's USER-SUM, USERS.WRK and
// printer with: every record read in turn, every caller looked up with the
// plain search (summary::findKey, which the run's quick lookup must agree
// with), the non-member slots walked one by one, the sort of the users the
// summary's own (its order among equal keys is part of the result).
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error_numbers.h"
#include "common/number_text.h"
#include "fuzz/fuzz_run.h"
#include "summary/name_sort.h"
#include "summary/summary_run.h"

namespace fuzzing {

namespace {

constexpr int usersLength = 128;
constexpr int callsLength = 64;
constexpr int limit = 999;

// The record count of a file: its length in records rounded half away
// from zero, or nothing past the 16-bit range.
std::optional<int> recordCount(std::size_t bytes, int length) {
    std::size_t count = (bytes * 2 + static_cast<std::size_t>(length)) / (2 * static_cast<std::size_t>(length));
    if (count > 32767)
        return std::nullopt;
    return static_cast<int>(count);
}

// Record r (from 1); past the end of the file every byte reads as zero.
std::string record(std::string_view file, int r, int length) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t at = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(length);
    if (at < file.size())
        file.substr(at, static_cast<std::size_t>(length)).copy(bytes.data(), bytes.size());
    return bytes;
}

// The key of a USERS name: the second word (to the next blank, or to the
// end of the field), a blank, the first word and its blank; none for a
// name without a blank or holding NEWUSER.
std::string userKey(std::string_view name) {
    std::size_t p = name.find(' ');
    if (p == std::string_view::npos || name.find("NEWUSER") != std::string_view::npos)
        return {};
    std::size_t q = name.find(' ', p + 1);
    std::string_view second = name.substr(p + 1, q == std::string_view::npos ? std::string_view::npos : q - p - 1);
    return std::string(second) + " " + std::string(name.substr(0, p + 1));
}

// The key of a caller: the same, from the first two blanks of the name;
// none when it has fewer.
std::string callerKey(std::string_view name) {
    std::size_t p = name.find(' ');
    if (p == std::string_view::npos)
        return {};
    std::size_t q = name.find(' ', p + 1);
    if (q == std::string_view::npos)
        return {};
    return std::string(name.substr(p + 1, q - p - 1)) + " " + std::string(name.substr(0, p + 1));
}

std::string displayName(std::string_view key) {
    std::size_t blank = key.find(' ');
    if (blank == std::string_view::npos)
        return std::string(key);
    return std::string(key.substr(blank + 1)) + std::string(key.substr(0, blank));
}

// A text field of 26 positions: the text cut or filled with blanks.
std::string nameField(std::string_view text, std::size_t width = 26) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

std::string count4(int value) { return suite::numberFieldText(static_cast<std::int16_t>(value), 4, 0); }

// The duration of a call as the record's tail says it, in plain numbers
// where each field is blanks and digits; nothing for other tails, which
// only the summary's own number reading decides.
std::optional<long> plainDuration(std::string_view tail) {
    long parts[3];
    std::size_t widths[3] = {2, 4, 3};
    std::size_t at = 0;
    for (int f = 0; f < 3; ++f) {
        std::string_view field = tail.substr(at, widths[f]);
        at += widths[f];
        std::size_t digits = field.find_first_not_of(' ');
        long value = 0;
        for (std::size_t i = digits == std::string_view::npos ? field.size() : digits; i < field.size(); ++i) {
            if (field[i] < '0' || field[i] > '9')
                return std::nullopt;
            value = value * 10 + (field[i] - '0');
        }
        parts[f] = value;
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

struct Period {
    bool unset = true;
    std::string from;
    std::string thru;
};

int compare(std::string_view a, std::string_view b) { return summary::compareKeys(a, b); }
std::string_view monthAndDay(std::string_view date) { return date.substr(0, 5); }
std::string_view year(std::string_view date) { return date.substr(date.size() - std::min<std::size_t>(date.size(), 2)); }

// The reporting period after one more call date: the first date that does
// not begin with a blank or a control byte starts it; then usersum moves its
// end on to later dates only, userprune moves both ends, leaving out years
// before 81.
void notePeriod(Period& period, std::string_view date, bool pruning) {
    if (period.unset && static_cast<unsigned char>(date[0]) > 32) {
        period.from = period.thru = std::string(date);
        period.unset = false;
        return;
    }
    if (!pruning) {
        if (compare(monthAndDay(period.thru), monthAndDay(date)) < 0)
            period.thru = date;
        if (compare(year(period.thru), year(date)) < 0)
            period.thru = date;
        return;
    }
    if (compare(year(period.from), "81") < 0)
        period.from = date;
    if (compare(year(date), "81") < 0)
        return;
    if (compare(year(date), year(period.from)) < 0)
        period.from = date;
    else if (compare(monthAndDay(date), monthAndDay(period.from)) < 0)
        period.from = date;
    if (compare(year(period.thru), year(date)) < 0)
        period.thru = date;
    else if (compare(monthAndDay(period.thru), monthAndDay(date)) < 0)
        period.thru = date;
}

// What a run of the answers must leave.
struct Expected {
    bool known = true;  // false: the board goes where this model does not follow
    int status = 0;
    bool reportMade = false;
    std::string report;  // the text of USER-SUM before its end byte; "##-##-####" for today's date
    bool workMade = false;
    std::string work;
    // The printer: its form feeds, and the member lines ending in the
    // password mask, when no printed text holds a control byte (which could
    // make a page of its own) and every member line fits on one line.
    bool printerPlain = true;
    bool memberLinesFit = true;
    int formFeeds = 0;
    int maskedLines = 0;
};

struct Call {
    std::string key;
    std::int16_t seconds;
};

bool hasControlByte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32)
            return true;
    return false;
}

Expected expectedRun(std::string_view users, std::string_view calls, const SummaryAnswers& answers) {
    Expected e;
    const bool pruning = answers.pruning;
    const bool hardCopy = answers.memberHardCopy || (answers.nonMemberSummary && answers.nonMemberHardCopy);
    auto stop = [&](int status) {
        e.status = status;
        return e;
    };

    // Pruning: USERS.WRK, the records of USERS that do not begin with a
    // blank, less those whose security level (the low byte) is below the
    // minimum.
    std::string_view loaded = users;
    if (pruning) {
        e.workMade = true;
        std::optional<int> count = recordCount(users.size(), usersLength);
        if (!count)
            return stop(1);
        for (int r = 1; r <= *count; ++r) {
            std::string user = record(users, r, usersLength);
            if (user[0] == ' ' || static_cast<unsigned char>(user[46]) < answers.minSecurity)
                continue;
            e.work += user;
        }
        loaded = e.work;
    }

    // Loading.
    std::optional<int> userCount = recordCount(loaded.size(), usersLength);
    if (!userCount)
        return stop(1);
    if (*userCount > limit)
        return stop(2);
    auto table = std::make_unique<summary::UserTable>();
    int count = 0;
    for (int r = 1; r <= *userCount; ++r) {
        std::string user = record(loaded, r, usersLength);
        std::string key = userKey(std::string_view(user).substr(0, 31));
        if (key.empty())
            continue;
        if (user[0] == ' ') {
            if (!pruning)
                break;
            continue;
        }
        ++count;
        table->userKey[static_cast<std::size_t>(count)] = key;
        table->userRecNo[static_cast<std::size_t>(count)] = static_cast<std::int16_t>(r);
    }
    table->userCount = static_cast<std::int16_t>(count);
    if (!summary::sortUserTable(*table, count, [] { return true; }))
        fault("the sort of the users, which nothing abandons, did not finish");
    for (int i = 2; i <= count; ++i)
        if (compare(table->userKey[static_cast<std::size_t>(i - 1)], table->userKey[static_cast<std::size_t>(i)]) > 0)
            fault("the sort of the users left them out of order");

    // Pass 1: the calls, up to the first record whose name does not begin
    // with a letter.
    std::optional<int> callCount = recordCount(calls.size(), callsLength);
    if (!callCount)
        return stop(1);
    std::vector<Call> counted;  // the calls both passes look up
    Period period;
    std::int16_t probe = 0;
    std::array<float, summary::tableSize> seconds{};
    std::array<int, summary::tableSize> callsOf{};
    double nonMemberSeconds = 0;
    int nonMemberCalls = 0;
    std::array<std::string, summary::tableSize> slots;
    bool incomplete = false;
    for (int r = 1; r <= *callCount; ++r) {
        std::string call = record(calls, r, callsLength);
        std::string_view view = call;
        if (static_cast<unsigned char>(call[0]) < 'A')
            break;
        notePeriod(period, view.substr(33, 8), pruning);
        std::int16_t duration = 0;
        try {
            duration = summary::callSeconds(view.substr(53, 2), view.substr(55, 4), view.substr(59, 3));
        } catch (const suite::SuiteError& error) {
            if (error.number != suite::overflow)
                fault("a call's duration failed other than by overflow");
            if (std::optional<long> plain = plainDuration(view.substr(53, 9)); plain && *plain <= 32767)
                fault("a plain duration within range overflowed");
            return stop(1);
        }
        if (std::optional<long> plain = plainDuration(view.substr(53, 9)); plain && *plain != duration)
            fault("a plain duration was read as another number");
        if (duration <= 0)
            continue;
        std::string key = callerKey(view.substr(0, 33));
        if (key.empty())
            continue;
        counted.push_back({key, duration});
        int k = summary::findKey(*table, count, key, probe);
        if (k != 0) {
            seconds[static_cast<std::size_t>(k)] += duration;
            if (++callsOf[static_cast<std::size_t>(k)] > 32767)
                return stop(1);
            continue;
        }
        nonMemberSeconds += duration;
        if (++nonMemberCalls > 32767)
            return stop(1);
        if (!answers.nonMemberSummary)
            continue;
        // The slots from the caller's place on, round to it again: the
        // first empty one takes the name, one that holds it ends the walk.
        int start = probe == 0 ? 1 : probe;
        bool placed = false;
        for (int step = 0; step < limit && !placed; ++step) {
            std::string& slot = slots[static_cast<std::size_t>((start - 1 + step) % limit + 1)];
            if (slot.empty())
                slot = key;
            placed = slot == key;
        }
        incomplete = incomplete || !placed;
    }

    // The member summary.
    e.reportMade = true;
    std::string& text = e.report;
    text += "##-##-#### Time Summary for MERIDOX USERS File\r\n";
    text += "For the period " + period.from + " thru " + period.thru + "\r\n";
    text += " \r\nNAME                      CALLS   HOURS\r\n";
    int printedMembers = 0;
    double memberSeconds = 0;
    int memberCalls = 0;
    for (int i = 1; i <= count; ++i) {
        auto at = static_cast<std::size_t>(i);
        memberSeconds += seconds[at];
        memberCalls += callsOf[at];
        std::string user = record(loaded, table->userRecNo[at], usersLength);
        if (user[0] == '\0')
            continue;
        ++printedMembers;
        float hours = seconds[at] / 3600.0f;
        auto security = static_cast<std::int16_t>(static_cast<unsigned char>(user[46]) |
                                                  static_cast<unsigned char>(user[47]) << 8);
        e.printerPlain = e.printerPlain && !hasControlByte(user.substr(0, 27));
        e.memberLinesFit = e.memberLinesFit && callsOf[at] <= 999 && hours < 9999.94f && security >= -999 &&
                           security <= 9999;
        if (hours >= 0.1f)
            text += nameField(std::string_view(user).substr(0, 31)) + count4(callsOf[at]) + "   " +
                    suite::numberFieldText(hours, 4, 1) + " \r\n";
    }
    if (memberCalls > 32767)
        e.known = false;  // the totals' own overflow, past any board's reach
    text += " \r\nMember Totals             " + count4(memberCalls) + "  " +
            suite::numberFieldText(memberSeconds / 3600, 5, 1) + "\r\n";
    text += "Non-member Totals         " + count4(nonMemberCalls) + "  " +
            suite::numberFieldText(nonMemberSeconds / 3600, 5, 1) + "\r\n";
    text += " \r\n \r\n \r\n";
    e.printerPlain = e.printerPlain && !hasControlByte(period.from) && !hasControlByte(period.thru);
    if (answers.memberHardCopy) {
        e.formFeeds += (printedMembers + 55) / 56;
        e.maskedLines = printedMembers;
    }

    // The non-member summary: the names in slot order, sorted, and a second
    // pass over the calls for theirs.
    if (answers.nonMemberSummary) {
        auto names = std::make_unique<summary::UserTable>();
        int nameCount = 0;
        for (int slot = 1; slot <= limit; ++slot)
            if (!slots[static_cast<std::size_t>(slot)].empty())
                names->userKey[static_cast<std::size_t>(++nameCount)] = slots[static_cast<std::size_t>(slot)];
        names->userCount = static_cast<std::int16_t>(nameCount);
        if (!summary::sortUserTable(*names, nameCount, [] { return true; }))
            fault("the sort of the names, which nothing abandons, did not finish");
        std::array<float, summary::tableSize> nameSeconds{};
        std::array<int, summary::tableSize> nameCalls{};
        for (const Call& call : counted) {
            int k = summary::findKey(*names, nameCount, call.key, probe);
            if (k == 0)
                continue;
            nameSeconds[static_cast<std::size_t>(k)] += call.seconds;
            ++nameCalls[static_cast<std::size_t>(k)];
        }
        text += "MERIDOX Non-member Summary for " + period.from + " thru " + period.thru + "\r\n";
        if (incomplete)
            text += "(Incomplete list - reached 999  name limit)\r\n";
        text += " \r\n     NAME                  CALLS   HOURS\r\n \r\n";
        int listed = 0;
        double totalSeconds = 0;
        int totalCalls = 0;
        for (int i = 1; i <= nameCount; ++i) {
            auto at = static_cast<std::size_t>(i);
            totalSeconds += nameSeconds[at];
            totalCalls += nameCalls[at];
            float hours = nameSeconds[at] / 3600.0f;
            if (!pruning && hours < 0.1f)
                continue;
            ++listed;
            std::string name = displayName(names->userKey[at]);
            e.printerPlain = e.printerPlain && !hasControlByte(nameField(name));
            text += nameField(name) + count4(nameCalls[at]) + "   " + suite::numberFieldText(hours, 4, 1) + " \r\n";
        }
        text += "Non-member Totals         " + count4(totalCalls) + "  " +
                suite::numberFieldText(totalSeconds / 3600, 5, 1) + "\r\n";
        text += count4(nameCount) + " Unique Names\r\n";
        if (answers.nonMemberHardCopy)
            e.formFeeds += (listed + 56) / 57;
    }
    if (hardCopy)
        ++e.formFeeds;
    e.status = 0;
    return e;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

std::optional<int> summaryStatusOf(std::string_view users, std::string_view calls, const SummaryAnswers& answers) {
    Expected e = expectedRun(users, calls, answers);
    if (!e.known)
        return std::nullopt;
    return e.status;
}

void expectSummaryOf(std::string_view users, std::string_view calls, const SummaryAnswers& answers, int status) {
    Expected e = expectedRun(users, calls, answers);
    if (!e.known)
        return;
    if (status != e.status)
        fault("the summary ended with a status other than the board's");

    std::string report = get("C/USER-SUM");
    if (!e.reportMade) {
        if (report != "(missing)")
            fault("a summary that ended before its report made a USER-SUM");
    } else {
        // The text, its end byte right after it, then the rest of that block.
        const std::string& text = e.report;
        std::size_t blocks = (text.size() + 1 + 127) / 128;
        if (report.size() != blocks * 128 || report[text.size()] != '\x1a')
            fault("USER-SUM does not end with its end byte right after its text, in whole blocks");
        for (std::size_t i = 0; i < 10; ++i)
            if (text[i] == '#' ? (report[i] < '0' || report[i] > '9') : report[i] != text[i])
                fault("USER-SUM's title does not begin with today's date");
        if (report.compare(10, text.size() - 10, text, 10) != 0)
            fault("USER-SUM differs from the summary of the board");
    }

    struct stat info {};
    if (answers.pruning && status != 0) {
        if (get("USERS.WRK") != e.work)
            fault("USERS.WRK does not hold the users kept");
    } else if (::lstat("USERS.WRK", &info) == 0) {
        fault("USERS.WRK was left");
    }

    if (status == 0 && (answers.memberHardCopy || answers.nonMemberHardCopy)) {
        std::string printed = get("LPT1.PRN");
        if (e.printerPlain && occurrences(printed, "\f\r\n") != static_cast<std::size_t>(e.formFeeds))
            fault("the printer's pages are not those of the lists");
        if (answers.memberHardCopy && e.printerPlain && e.memberLinesFit &&
            occurrences(printed, "***************\r\n") != static_cast<std::size_t>(e.maskedLines))
            fault("the printer's member list does not hold every member");
    }
}

}  // namespace fuzzing
