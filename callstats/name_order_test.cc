// The page's order of names: the summary's key, second word then first,
// read as a person reads it (accents and case aside), names that read
// alike by their bytes.
#include "callstats/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "summary/summary.h"

namespace {

using callstats::keyOfShownName;
using callstats::readingKey;

// Names as a caller logs them (code page 437), sorted as the page sorts
// them.
std::vector<std::string> sortedByThePage(std::vector<std::string> names) {
    struct Entry {
        std::string name, key, reading;
    };
    std::vector<Entry> entries;
    for (const std::string& name : names) {
        std::string key = keyOfShownName(name);
        std::string reading = readingKey(key);
        entries.push_back({name, std::move(key), std::move(reading)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return callstats::readsBefore(a.reading, a.key, b.reading, b.key);
    });
    std::vector<std::string> sorted;
    for (const Entry& e : entries)
        sorted.push_back(e.name);
    return sorted;
}

TEST(NameOrder, NamesReadBySecondWordThenFirstAccentsAndCaseAside) {
    // In the order a person expects them.
    const std::vector<std::string> expected = {
        "anne adams",         // case aside
        "\x90MILE ADAMS",     // ÉMILE ADAMS: É as E
        "TOM ADAMS",
        "ZED ADAMS",
        "AL ADAMSON",         // ADAMS before ADAMSON: the word ends first
        "\x92SA BERG",        // ÆSA BERG: Æ as AE, before AF
        "AFRA BERG",
        "HANS GROSS",
        "HANS GRO\xE1",       // GROß reads as GROSS: after it, by its bytes
        "ANA IVES",
        "\x8B" "DA IVES",       // ÏDA IVES: ï î ì í as I
        "\x8CNES IVES",       // ÎNES
        "\xA1RIS IVES",       // ÍRIS
        "\x8DSLA IVES",       // ÌSLA
        "ZED IVES",
        "ANA L\x98NN",        // LÿNN: ÿ as Y, before LYNN BO
        "BO LYNN",
        "J\x99RG M\x9aLLER",  // JÖRG MÜLLER
        "ANA NUNEZ",
        "ANA NU\xA5" "EZ",       // NUÑEZ
        "\x80SAR VOSS",       // ÇSAR: Ç as C
    };
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> shuffled = expected;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(sortedByThePage(shuffled), expected);
    }
}

TEST(NameOrder, NamesThatReadAlikeGoByTheirBytesAndTheSummaryKeepsItsOwnOrder) {
    // The summary's order, by bytes, puts É (0x90) after every capital.
    EXPECT_GT(summary::compareKeys(keyOfShownName("\x90MILE ADAMS"), keyOfShownName("TOM ADAMS")), 0);
    struct {
        const char* first;
        const char* second;
    } alike[] = {
        {"ANNE ADAMS", "anne adams"},   // capitals before small letters
        {"EMILE ADAMS", "\x90MILE ADAMS"},
        {"HANS GROSS", "HANS GRO\xE1"},
        {"ANA NUNEZ", "ANA NU\xA5" "EZ"},
        {"IDA IVES", "\x8B" "DA IVES"},
        {"INES IVES", "\x8CNES IVES"},
        {"IRIS IVES", "\xA1RIS IVES"},
        {"ISLA IVES", "\x8DSLA IVES"},
        {"ANA LYNN", "ANA L\x98NN"},
    };
    for (const auto& pair : alike) {
        const std::string a = keyOfShownName(pair.first), b = keyOfShownName(pair.second);
        EXPECT_EQ(readingKey(a), readingKey(b)) << pair.first;
        EXPECT_TRUE(callstats::readsBefore(readingKey(a), a, readingKey(b), b)) << pair.first;
        EXPECT_FALSE(callstats::readsBefore(readingKey(b), b, readingKey(a), a)) << pair.first;
    }
    EXPECT_FALSE(callstats::readsBefore(readingKey("X Y "), "X Y ", readingKey("X Y "), "X Y "));
}

TEST(NameOrder, TheKeyOfAShownNameIsTheSummarysKey) {
    struct {
        const char* shown;
        const char* key;
    } cases[] = {
        {"TOM ADAMS", "ADAMS TOM "},
        {"\x90MILE ADAMS", "ADAMS \x90MILE "},
        {"CHER", " CHER "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyOfShownName(c.shown), c.key) << c.shown;
    // As the summary makes a caller's key from the name logged.
    const summary::CallerName split = summary::splitCallerName("TOM ADAMS                        ");
    ASSERT_TRUE(split.usable);
    EXPECT_EQ(keyOfShownName("TOM ADAMS"), summary::sortKey(split.first, split.last));
}

}  // namespace
