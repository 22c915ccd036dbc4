// The user time summary, both editions: usersum totals the calls and hours
// of every registered user from CALR-TOS and USERS into USER-SUM; userprune
// does the same from USERS.WRK, a copy of USERS without the users below a
// security level the operator types.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/program_arguments.h"
#include "summary/name_sort.h"
#include "summary/text_map.h"
#include "summary/user_table.h"

namespace summary {

enum class PeriodRule {
    laterDatesOnly,  // the period starts at the first date and moves on with later ones
    yearWindow,      // the period moves both ways; years before 81 take no part
};

// What sets the two editions apart, each difference in one place.
struct Edition {
    std::string_view programName;
    // --help and --version.
    const suite::ProgramText& text;
    // Asks "Delete USERS with security less than: " and copies USERS to
    // USERS.WRK without the users below it, before loading.
    bool prunesUsers;
    // Loads USERS.WRK from the default drive instead of USERS.
    bool loadsWorkFile;
    std::string_view readingUsersLine;
    // A name that begins with a blank ends the users list (else it is skipped).
    bool blankNameEndsList;
    PeriodRule periodRule;
    // Print templates of the member totals.
    std::string_view authTotalPrinterField;
    std::string_view memberHoursScreenField;
    std::string_view authTotalScreenField;
    // Non-members under 0.1 hours get no line in the non-member summary.
    bool listsOnlyTenthHourNonMembers;
    // Shown before an error stop that has no line of its own ("" for none).
    std::string_view errorHint;
    // USERS.WRK is removed at the normal end of the run.
    bool removesWorkFile;
};

extern const suite::ProgramText usersumText;
extern const suite::ProgramText userpruneText;
extern const Edition plainEdition;
extern const Edition pruningEdition;

// The answers of the dialogue: the drives as their first character, the
// minimum security as typed, and the yes/no answers (yes when the answer
// begins with Y or y; the non-member hard copy is no when not asked).
struct Answers {
    std::string usersDrive;
    std::string minSecurity;
    std::string tosDrive;
    std::string sumDrive;
    bool memberHardCopy = false;
    bool nonMemberSummary = false;
    bool nonMemberHardCopy = false;
};

// The distinct callers who are not users, slots 1 to 999, each empty or
// holding one caller key.
struct NonMemberTable {
    std::array<std::string, tableSize> slot;
};

// The sort key of a name: its second word, a blank, and its first word with
// the blank that ends it. `first` includes that blank.
std::string sortKey(std::string_view first, std::string_view second);
// The same key made in `key`, whose room is reused from one call to the next.
void sortKeyInto(std::string& key, std::string_view first, std::string_view second);

// The sort key of a USERS name: "" for a name that takes no entry (one
// without a blank, or one holding NEWUSER). Only the first two words count.
std::string userNameKey(std::string_view userName);

// A caller's name split as the lookup needs it: `first` is the first word
// with its blank, `last` the second word; `usable` is false for a name
// with fewer than two blanks.
struct CallerName {
    bool usable = false;
    // Views into the name split, valid as long as it is.
    std::string_view first;
    std::string_view last;
    // The two words as they stand in the name, the blank between them
    // included: what the screen shows for the caller, and what stands for
    // the caller's key, one for one, without making the key.
    std::string_view words() const { return {first.data(), first.size() + last.size()}; }
    // The same with the blank that ends the second word.
    std::string_view wordsAndBlank() const { return {first.data(), first.size() + last.size() + 1}; }
};
// True when `key` is the sort key of the caller's name.
bool isKeyOf(std::string_view key, const CallerName& caller);
CallerName splitCallerName(std::string_view callerName);

// The name shown for a key: the text after its first blank, then the text
// before it.
std::string displayName(std::string_view key);

// The user table searched for a key the way the summary always has: the
// previous position first, then halving steps from the middle. The
// position examined last is kept in `probeIndex` from one search to the
// next. Returns the position found, 0 when the key is not in entries
// 1 to `count`. The passes search through KeyLookup below; this plain
// search is what the tests hold its quick ways to.
int findKey(const UserTable& users, int count, std::string_view key, std::int16_t& probeIndex,
            int* comparisons = nullptr);

// The same lookup for a pass that meets the same callers again and again:
// after its first check, a search gives the same position and leaves the
// same probe for a key as long as the table stays as it is, so each key's
// outcome is kept, under the caller's words. The key itself is made only
// for a caller the pass has not met before. forget() when the table
// changes.
class KeyLookup {
public:
    int find(const UserTable& users, int count, const CallerName& caller, std::int16_t& probeIndex);
    void forget() { known_.clear(); }

private:
    struct Outcome {
        std::int16_t found = 0;
        std::int16_t probeIndex = 0;
    };
    TextMap<Outcome> known_;
    // The key of a caller met for the first time, in room reused from one
    // to the next.
    std::string key_;
};

// Runs one edition from the title to the end of the run; the exit status.
int runSummary(const Edition& edition);
// The whole program of an edition: the run under a Session, and its end as
// the process's (a signal that ended the run ends the process too).
int runEdition(const Edition& edition, int argc, const char* const* argv);

}  // namespace summary

