// One summary run: everything its phases share, and the phases themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/board_records.h"
#include "common/console.h"
#include "common/conversions.h"
#include "common/file_table.h"
#include "summary/program_lines.h"
#include "summary/summary.h"

namespace summary {

// Thrown by the stop of "USERS file too big".
struct TooBig {};

// Print templates shared by the member and the non-member summary: the
// name column of USER-SUM and the screen, calls and hours, and the totals.
inline constexpr std::string_view nameField = "\\                        \\";
inline constexpr std::string_view callsField = "####   ";
inline constexpr std::string_view hoursField = "####.# ";
inline constexpr std::string_view totalCallsField = "####  ";
inline constexpr std::string_view totalHoursField = "#####.#";

// A totals label with the blanks that fill the name column.
inline std::string label(std::string_view text, int blanks) {
    return std::string(text) + std::string(static_cast<std::size_t>(blanks), ' ');
}

inline constexpr int usersFile = 1;
inline constexpr int tosFile = 2;
inline constexpr int workFile = 2;
inline constexpr int sumFile = 3;

// The reporting period, taken from the call dates by pass 1 and printed by
// both reports.
struct Period {
    bool unset = true;
    std::string from;
    std::string thru;
};

// The calls and seconds of a list, added up for its totals line.
struct CallTotals {
    double seconds = 0;
    std::int16_t calls = 0;
};

// The callers pass 1 met who are not users: their calls and seconds, which
// the member summary prints as its non-member totals, and their names,
// remembered for the non-member summary as far as the table goes.
struct NonMembersMet {
    CallTotals totals;
    NonMemberTable names;
    std::int16_t nameCount = 0;
    bool incomplete = false;
    // Where the names stand in `names`, so that a caller's slot is found
    // without comparing every name before it: the slots filled, and the
    // slots of each name (a name can stand twice, when an empty slot came
    // before its first one in the search from the caller's place).
    std::array<std::uint64_t, (tableSize + 63) / 64> filled{};
    // Under the caller's words, which stand for the key one for one.
    TextMap<std::vector<std::int16_t>> slotsOf;
};

// The printer's pages, for the member list and then the non-member list.
// A member page holds 56 lines under its heading. A non-member page starts
// a new page once its count passes 56; the line under the heading is not
// counted, so it holds 57.
inline constexpr std::int16_t memberLinesPerPage = 56;
inline constexpr std::int16_t nonMemberCountPerPage = 56;

struct Pages {
    std::int16_t linesOnPage = 0;
    std::int16_t pageNumber = 0;
    // The next non-member line starts a page.
    bool headingDue = false;
};

// A call the first or the second pass counted, as a program that wants
// more than the summary's figures is told of it: its record, its date and
// second item as the record holds them, its seconds, and whom it went to.
struct CountedCall {
    int record = 0;
    std::string_view callDate;
    std::string_view callItem;
    std::int16_t seconds = 0;
    // The entry of the table the pass searched that the call was added to;
    // 0 for a caller the first pass did not find among the users.
    int entry = 0;
    CallerName caller;
};

// Told of every call a pass counts, and of the record that ends the pass.
class CallWatch {
public:
    // The record a pass is about to read, so that a failure there can be
    // named by it.
    virtual void reading(int record) = 0;
    virtual void firstPass(const CountedCall& call) = 0;
    virtual void secondPass(const CountedCall& call) = 0;
    // The record whose name ends the calls (0 when the file's end does).
    virtual void passEnded(int record) = 0;

protected:
    ~CallWatch() = default;
};

struct Run {
    // A write held back is reported, when it fails, at the line that wrote it.
    explicit Run(const Edition& edition) : edition(edition) {
        files.placesFrom([this] { return static_cast<int>(line); });
    }
    // A run for its figures alone: a screen nobody sees, no key polled, and
    // each counted call told to `watch`.
    Run(const Edition& edition, CallWatch& watch)
        : edition(edition), screen(suite::Screen::Unseen{}), keysPolled(false), watch(&watch) {}

    // What every phase uses: the edition, the files, the screen, the printer,
    // and the program line a failure is reported at.
    const Edition& edition;
    suite::FileTable files;
    suite::Screen screen{files};
    suite::Printer printer{files};
    Line line = Line::dialogue;
    // Esc and Ctrl-C are polled as the run goes.
    bool keysPolled = true;
    CallWatch* watch = nullptr;

    Answers answers;  // the dialogue
    // Loading fills it with the users, pass 1 and the member summary count
    // and list them; the non-member summary then moves the names pass 1
    // remembered into the same columns and counts and lists those.
    UserTable table;
    float authTotal = 0;         // loading: the sum of the users' security levels
    Period period;               // pass 1
    std::int16_t probeIndex = 0; // the lookup's last position, kept from pass 1 on
    NonMembersMet nonMembers;    // pass 1
    Pages pages;                 // the member list, then the non-member list
    CallTotals memberTotals;     // the member summary
    CallTotals nameTotals;       // the non-member summary, over the names it lists
    std::int16_t foundEchoCount = 0;  // the second pass: names shown so far

    // The lookup's outcomes for the table the pass under way searches.
    KeyLookup lookup;

    bool hardCopy() const { return answers.memberHardCopy || answers.nonMemberHardCopy; }
    // Adds the seconds and calls of entries 1 to userCount of the table,
    // listed or not, to `totals`.
    void addUpTotals(CallTotals& totals);
    // Takes a waiting key; Esc stops the run.
    void escCheck();
    // Sorts entries 1 to `count`, with "Sorting .." and a dot for each
    // range; Ctrl-C abandons it. True when the sort finished.
    [[nodiscard]] bool sortUsers(int count);
};

void askQuestions(Run& run);
void pruneUsers(Run& run);
// Loads the users from USERS, or USERS.WRK in the pruning edition, unless
// the users file is open already (a pruned copy made in memory).
void loadUsers(Run& run);
void countCalls(Run& run);
void writeMemberSummary(Run& run);
void writeNonMemberSummary(Run& run);
// The non-member summary's figures: the names pass 1 remembered, moved into
// the table, sorted, and their calls counted by the second pass; false
// when Ctrl-C abandoned the sort.
[[nodiscard]] bool countNonMembers(Run& run);

// A user of the table as the member list shows it, read back from the
// loaded file.
struct Member {
    std::string_view name;
    std::int16_t recNo;
    std::int16_t calls;
    float hours;
    std::int16_t security;
    int entry;  // the user's entry in the table
};
// The loaded users in key order, each as the member list shows it, for
// `each`; those the list leaves out (a name that begins with byte 0) are
// left out here too. A user with at least a tenth of an hour has a line in
// the report.
template <class Each>
void forEachMember(Run& run, Each&& each);
bool hasReportLine(const Member& m);

// Whether USERS.WRK keeps a record of USERS, given the minimum typed: it
// holds a name, and its security level (the low byte) is not below it.
bool keptByPruning(std::string_view record, double minimum);

// A 16-bit count one higher, or `value` higher; past 32767 the count
// overflows (6).
void countOne(std::int16_t& count);
void addCount(std::int16_t& count, int value);

// The duration of a call in seconds from the three parts of its tail: the
// sum the pass makes, rounded half away from zero but not yet cut to 16
// bits; empty when it is past what 64 bits hold or a part is beyond the
// range of a double.
std::optional<std::int64_t> exactCallSeconds(std::string_view hours, std::string_view minutes, std::string_view seconds);
// The same as the pass holds it, in 16 bits; past them the run overflows (6).
std::int16_t callSeconds(std::string_view hours, std::string_view minutes, std::string_view seconds);

// What the pass over CALR-TOS does with one record, decided in the order
// the pass decides it: a name that does not begin with a letter ends the
// pass; a duration past 16 bits stops the run with error 6 (at
// Line::passDuration); a duration of 0 or less, or a name with fewer than
// two blanks, is skipped; any other call counts. usersum, userprune and
// callstats (its history and its check) take every record's fate from here.
enum class CallFate : std::uint8_t { endsPass, stopsRun, skipped, counts };
enum class Skip : std::uint8_t { none, noDuration, fewerThanTwoBlanks };

struct CallVerdict {
    CallFate fate = CallFate::counts;
    Skip skip = Skip::none;
    // The duration, as exactCallSeconds gives it; none for a pass that
    // ends at the record.
    std::optional<std::int64_t> seconds;
    // The error a run stops with.
    int errorNumber = 0;
    // The caller's two words, for a call that counts: views into the name.
    CallerName caller;
};

// The verdict on a record whose name and tail are as the pass's views hold
// them.
CallVerdict judgeCall(std::string_view callerName, std::string_view hours, std::string_view minutes,
                      std::string_view seconds);
// The same on a record's bytes (at least its first suite::tosCallBytes).
CallVerdict judgeCallRecord(std::string_view record);

// CALR-TOS as both passes read it.
class CallRecords {
public:
    // Opens it as file 2, taking its record count at `countLine`, and
    // shows "Reading CALR-TOS file...".
    CallRecords(Run& run, Line countLine);
    int recordCount() const { return recordCount_; }
    // Reads record r.
    void read(int r);
    // What the pass does with the record read.
    CallVerdict verdict() const {
        return judgeCall(callerName_.text(), hours_.text(), minutes_.text(), seconds_.text());
    }
    std::string_view callerName() const { return callerName_.text(); }
    std::string_view callDate() const { return callDate_.text(); }
    // The second item of the logon, between the middle's blanks.
    std::string_view callItem() const { return middle_.text().substr(2, suite::logFieldWidth); }

private:
    suite::RecordFile& file_;
    suite::FieldView callerName_, callDate_, middle_, hours_, minutes_, seconds_;
    int recordCount_ = 0;
};

// The reporting period taken on by one call date.
void notePeriod(Run& run, std::string_view callDate);

template <class Each>
void forEachMember(Run& run, Each&& each) {
    suite::RecordFile& loaded = run.files.records(usersFile);
    auto [userName, password, userSecurity] = loaded.declareFields(suite::memberViews);
    const UserTable& users = run.table;
    for (int i = 1; i <= users.userCount; ++i) {
        run.line = Line::reportRead;
        loaded.readRecord(users.userRecNo[i]);
        Member m{userName.text(), users.userRecNo[i], users.userCalls[i], users.userSeconds[i] / 3600.0f,
                 suite::twoByteInt(userSecurity.text()), i};
        if (m.name[0] == '\0')
            continue;
        each(m);
    }
}

}  // namespace summary
