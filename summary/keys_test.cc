/*
 * Checks the way from a name to its place in the user table. Names are cut into words and joined
 * into keys with the second word in front; sortUserTable orders the keys in entries counted from
 * 1, and findKey or KeyLookup finds them there. Two small builders make tables whose right order
 * is known beforehand, so positions, comparisons and record numbers can be checked exactly. A
 * lookup both reads and changes its probe index, so the tests reset it or carry it on
 * deliberately. TextMap is tested by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "summary/summary.h"
#include "tests/test_support.h"

namespace summary {
namespace {

using testing_support::padded;

// The first blank ends the first word; the second runs to the next blank or the end of the field,
// so "A " and 29 letters B still make a key. Two blanks in a row leave the second word empty. An
// empty key marks a name to pass over: one with no blank, or one holding NEWUSER in capitals, even
// inside NEWUSERS.
TEST(SummaryKeys, UserNamesGiveSecondWordBlankFirstWord) {
    struct { std::string name; std::string key; } cases[] = {
        {padded("JOHN SMITH", 31), "SMITH JOHN "},
        {padded("MARY ANN JONES", 31), "ANN MARY "},
        {padded("SYSOP", 31), " SYSOP "},
        {std::string(30, 'X') + " ", " " + std::string(30, 'X') + " "},
        {std::string(31, 'X'), ""},
        {padded("NEWUSER", 31), ""},
        {padded("BOB NEWUSERS", 31), ""},
        {padded("newuser one", 31), "one newuser "},
        {padded(" LEADING BLANK", 31), "LEADING  "},
        {"A " + std::string(29, 'B'), std::string(29, 'B') + " A "},
        {padded("JOHN  DOE", 31), " JOHN "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(userNameKey(c.name), c.key) << '[' << c.name << ']';
}

// Unlike userNameKey, splitCallerName wants a blank after the second word too, so "AB " and 30
// letters C is not usable. The first part keeps its closing blank and the last does not; sortKey
// puts one between them, giving "DOE JOHN ".
TEST(SummaryKeys, CallerNamesNeedTwoBlanks) {
    struct { std::string name; bool usable; std::string first, last; } cases[] = {
        {padded("JOHN DOE", 33), true, "JOHN ", "DOE"},
        {padded("JOHN", 33), true, "JOHN ", ""},
        {padded("JOHN Q DOE", 33), true, "JOHN ", "Q"},
        {std::string(33, 'N'), false, "", ""},
        {std::string(32, 'N') + " ", false, "", ""},
        {"AB " + std::string(30, 'C'), false, "", ""},
        // Blanks either side of byte 16, and a second blank only at byte 32.
        {std::string(15, 'A') + " " + std::string(15, 'B') + " C", true, std::string(15, 'A') + " ", std::string(15, 'B')},
        {std::string(31, 'A') + "  ", true, std::string(31, 'A') + " ", ""},
        {std::string(20, 'A') + " " + std::string(11, 'B') + " ", true, std::string(20, 'A') + " ", std::string(11, 'B')},
        {" " + std::string(31, 'B') + " ", true, " ", std::string(31, 'B')},
        // Blanks at the ends of an eight-byte word and at the start of the
        // next; a byte that is a blank with its top bit set is none.
        {"ABCDEFG HIJKLMNO " + std::string(16, 'P'), true, "ABCDEFG ", "HIJKLMNO"},
        {"ABCDEFGH IJKLMN" + std::string(1, ' ') + std::string(17, 'P'), true, "ABCDEFGH ", "IJKLMN"},
        {"A\xA0" "B C" + std::string(5, '\xA0') + " " + std::string(22, 'D'), true, "A\xA0" "B ",
         "C" + std::string(5, '\xA0')},
    };
    for (const auto& c : cases) {
        CallerName got = splitCallerName(c.name);
        EXPECT_EQ(got.usable, c.usable) << c.name;
        EXPECT_EQ(got.first, c.first) << c.name;
        EXPECT_EQ(got.last, c.last) << c.name;
    }
    EXPECT_EQ(sortKey("JOHN ", "DOE"), "DOE JOHN ");
    EXPECT_EQ(sortKey("JOHN ", ""), " JOHN ");
}

TEST(SummaryKeys, DisplayNamesPutTheFirstWordFirst) {
    // The key is parted at its first blank, and the blank closing the first name becomes the
    // separator, even with nothing after it.
    EXPECT_EQ(displayName("DOE JOHN "), "JOHN DOE");
    EXPECT_EQ(displayName(" JOHN "), "JOHN ");
    EXPECT_EQ(displayName("Q JOHN "), "JOHN Q");
}

// Entry 7 gets "K0007 ". The leading zeros make text order and number order the same, so the table
// is sorted as built and each expected position equals the number.
UserTable tableOf(int count) {
    UserTable users;
    for (int i = 1; i <= count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "K%04d ", i);
        users.userKey[i] = key;
    }
    users.userCount = static_cast<std::int16_t>(count);
    return users;
}

TEST(SummaryLookup, EveryKeyIsFoundInTenComparisonsForEveryTableSize) {
    UserTable users = tableOf(nameLimit);
    for (int count = 1; count <= nameLimit; ++count) {
        for (int i = 1; i <= count; ++i) {
            // Set back for each lookup, since a probe still pointing at the wanted key would be a
            // hit with no comparison counted.
            std::int16_t probeIndex = 0;
            int comparisons = 0;
            ASSERT_EQ(findKey(users, count, users.userKey[i], probeIndex, &comparisons), i) << count;
            // Ten halvings are enough for up to 1024 - 1 = 1023 entries.
            ASSERT_LE(comparisons, 10) << count << ' ' << i;
            EXPECT_EQ(probeIndex, i);
        }
    }
}

TEST(SummaryLookup, AMissingKeyLeavesTheProbeBetweenItsNeighbours) {
    UserTable users = tableOf(nameLimit);
    for (int count : {1, 2, 3, 10, 500, 999}) {
        // One key lies below all others, one between "K0005 " and "K0006 ", two above all. The
        // probe must stay within the first count entries although the table holds more.
        for (std::string key : {"A", "K0005X", "K9999", "Z"}) {
            std::int16_t probeIndex = 0;
            int comparisons = 0;
            EXPECT_EQ(findKey(users, count, key, probeIndex, &comparisons), 0);
            EXPECT_GE(probeIndex, 1);
            EXPECT_LE(probeIndex, count);
            EXPECT_LE(comparisons, 10);
        }
    }
    UserTable none;
    std::int16_t probeIndex = 0;
    EXPECT_EQ(findKey(none, 0, "DOE JOHN ", probeIndex), 0);
    EXPECT_EQ(probeIndex, 0);
}

TEST(SummaryLookup, TheLastPositionIsTriedFirst) {
    UserTable users = tableOf(999);
    // The index of an earlier hit is tried before the halving starts and is not counted, so entry
    // 17 costs 0 comparisons. From index 0 the search starts at (1 + 999) / 2 = 500.
    std::int16_t probeIndex = 17;
    int comparisons = 0;
    EXPECT_EQ(findKey(users, 999, users.userKey[17], probeIndex, &comparisons), 17);
    EXPECT_EQ(comparisons, 0);
    // The first comparison of a search is in the middle.
    probeIndex = 0;
    comparisons = 0;
    EXPECT_EQ(findKey(users, 999, users.userKey[500], probeIndex, &comparisons), 500);
    EXPECT_EQ(comparisons, 1);
}

// The lookup that keeps each caller's outcome must give, call after call,
// the position and the probe the plain search gives: on a table with
// duplicate keys, for callers met again and again in a random order, with
// names from one letter to the longest a record holds.
TEST(SummaryLookup, KeptOutcomesGiveWhatTheSearchGives) {
    std::vector<std::string> words;
    for (std::string first : {"A", "BO", "ANN", "JOHN", "ABIGAIL", "MAXIMILIANUS"})
        for (std::string last : {"X", "LI", "DOE", "SMITH", "HOLLOWAY", "WOLFESCHLEGEL", "AB12345678901234"})
            words.push_back(first + " " + last);
    UserTable users;
    std::vector<std::string> sorted;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        std::size_t blank = words[i].find(' ');
        sorted.push_back(sortKey(words[i].substr(0, blank + 1), words[i].substr(blank + 1)));
    }
    sorted.push_back(sorted[3]);  // a name that stands twice
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        users.userKey[i + 1] = sorted[i];
    const int count = static_cast<int>(sorted.size());

    KeyLookup lookup;
    // Both probes are carried from call to call and not set back: where a key stands twice, the
    // entry found can depend on where the last search ended.
    std::int16_t keptProbe = 0, plainProbe = 0;
    unsigned seed = 7;
    for (int call = 0; call < 5000; ++call) {
        seed = seed * 1103515245u + 12345u;
        const std::string name = words[(seed >> 16) % words.size()] + " rest of the record";
        const CallerName caller = splitCallerName(name);
        ASSERT_TRUE(caller.usable);
        const int kept = lookup.find(users, count, caller, keptProbe);
        const int plain = findKey(users, count, sortKey(caller.first, caller.last), plainProbe);
        ASSERT_EQ(kept, plain) << name;
        ASSERT_EQ(keptProbe, plainProbe) << name;
    }
}

TEST(SummaryTextMap, FindsWhatItHoldsAcrossGrowthAndClearing) {
    TextMap<int> map;
    auto text = [](int i) { return std::string(static_cast<std::size_t>(i % 40), 'a' + i % 26) + std::to_string(i); };
    EXPECT_EQ(map.find(""), nullptr);
    map.insert("", -1);
    for (int i = 0; i < 3000; ++i)
        map.insert(text(i), i);
    ASSERT_NE(map.find(""), nullptr);
    EXPECT_EQ(*map.find(""), -1);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_NE(map.find(text(i)), nullptr) << text(i);
        EXPECT_EQ(*map.find(text(i)), i);
    }
    // Texts that share all but one byte, at every place a word can end.
    EXPECT_EQ(map.find(text(1234) + "x"), nullptr);
    EXPECT_EQ(map.find(text(1234).substr(1)), nullptr);
    // text(1238) is 38 letters q and then 1238; with z as its last byte, 41 of 42 bytes still
    // agree.
    std::string changed = text(1238);
    changed.back() = 'z';
    EXPECT_EQ(map.find(changed), nullptr);
    map["fresh"] += 5;
    map["fresh"] += 5;
    EXPECT_EQ(*map.find("fresh"), 10);
    map.clear();
    EXPECT_EQ(map.find(text(7)), nullptr);
    map.insert(text(7), 70);
    EXPECT_EQ(*map.find(text(7)), 70);
}

// Each record number is the key's place in the given list, so after a sort it tells where the key
// came from.
UserTable keys(std::initializer_list<const char*> list) {
    UserTable users;
    int i = 0;
    for (const char* key : list) {
        ++i;
        users.userKey[i] = key;
        users.userRecNo[i] = static_cast<std::int16_t>(i);
    }
    users.userCount = static_cast<std::int16_t>(i);
    return users;
}

// The last key, B, is the first pivot. It changes places with C, giving B A D C, passes D, then
// changes with A, giving A B D C, and rests at entry 2. Entries 3 and 4 become the second range,
// where D and C change places. Record numbers move along with their keys.
TEST(SummarySort, TheWorkedExample) {
    UserTable users = keys({"C", "A", "D", "B"});
    int ranges = 0;
    EXPECT_TRUE(sortUserTable(users, 4, [&] { ++ranges; return true; }));
    EXPECT_EQ(ranges, 2);
    const char* order[] = {"A", "B", "C", "D"};
    std::int16_t recNos[] = {2, 4, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(users.userKey[i + 1], order[i]);
        EXPECT_EQ(users.userRecNo[i + 1], recNos[i]);
    }
}

TEST(SummarySort, OrderedOrEqualKeysTakeOneRangeAndNoExchange) {
    struct { UserTable users; int count; } cases[] = {
        {keys({}), 0}, {keys({"A"}), 1}, {keys({"A", "B", "C", "D", "E"}), 5}, {keys({"X", "X", "X"}), 3},
    };
    for (auto& c : cases) {
        UserTable before = c.users;
        int ranges = 0;
        EXPECT_TRUE(sortUserTable(c.users, c.count, [&] { ++ranges; return true; }));
        // A count of 0 still takes its one range, 1 to 0, which holds nothing to sort. With
        // ordered or equal keys the pivot stays at the top end, so no range above it is left
        // pending.
        EXPECT_EQ(ranges, 1) << c.count;
        for (int i = 1; i <= c.count; ++i)
            EXPECT_EQ(c.users.userRecNo[i], before.userRecNo[i]);
    }
}

TEST(SummarySort, EqualKeysStayTogetherWithTheirRecordNumbers) {
    UserTable users = keys({"B", "A", "B", "A", "C", "A"});
    EXPECT_TRUE(sortUserTable(users, 6, [] { return true; }));
    const char* order[] = {"A", "A", "A", "B", "B", "C"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(users.userKey[i + 1], order[i]);
    for (int i = 1; i <= 6; ++i) {
        const char* original[] = {"", "B", "A", "B", "A", "C", "A"};
        EXPECT_EQ(users.userKey[i], original[users.userRecNo[i]]);
    }
}

TEST(SummarySort, AnOrderThatNeedsADeepStack) {
    // Ascending but for the two largest keys first: about one pending range
    // for every three entries.
    UserTable users;
    int count = nameLimit;
    char key[16];
    std::snprintf(key, sizeof key, "K%04d", count);
    users.userKey[1] = key;
    std::snprintf(key, sizeof key, "K%04d", count - 1);
    users.userKey[2] = key;
    for (int i = 3; i <= count; ++i) {
        std::snprintf(key, sizeof key, "K%04d", i - 2);
        users.userKey[i] = key;
    }
    for (int i = 1; i <= count; ++i)
        users.userRecNo[i] = static_cast<std::int16_t>(i);
    int ranges = 0;
    EXPECT_TRUE(sortUserTable(users, count, [&] { ++ranges; return true; }));
    for (int i = 1; i <= count; ++i) {
        std::snprintf(key, sizeof key, "K%04d", i);
        ASSERT_EQ(users.userKey[i], key);
    }
    EXPECT_GT(ranges, 20);
}

// The byte E9 is 233, above z at 122; as a signed char it would be -23 and come first. A key that
// begins a longer one comes before it.
TEST(SummarySort, KeysCompareAsUnsignedBytes) {
    UserTable users = keys({"\xE9", "z", " A", "A", "AB", "a"});
    EXPECT_TRUE(sortUserTable(users, 6, [] { return true; }));
    const char* order[] = {" A", "A", "AB", "a", "z", "\xE9"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(users.userKey[i + 1], order[i]);
}

}  // namespace
}  // namespace summary
