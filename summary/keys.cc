// Sort keys, caller names and the lookup of a key in the user table.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>


#include "common/text_ops.h"
#include "summary/summary.h"

namespace summary {

void sortKeyInto(std::string& key, std::string_view first, std::string_view second) {
    key.assign(second);
    key += ' ';
    key += first;
}

std::string sortKey(std::string_view first, std::string_view second) {
    std::string key;
    sortKeyInto(key, first, second);
    return key;
}

std::string userNameKey(std::string_view userName) {
    int p = suite::findText(userName, " ");
    if (p == 0 || suite::findText(userName, "NEWUSER") > 0)
        return {};
    // The second word runs to the next blank, or to the end of the field.
    int q = suite::findText(userName, " ", p + 1);
    int secondLength = q == 0 ? static_cast<int>(userName.size()) : q - (p + 1);
    return sortKey(suite::leftText(userName, p), suite::midText(userName, p + 1, secondLength));
}

namespace {

// The first two blanks of a name, where its first 32 bytes hold both. The
// bytes are looked at eight at a time, as words, the first byte lowest: a
// byte is a blank when it is zero once blanks are taken away, which sets
// its top bit in `blanks`. False for a shorter name, fewer than two blanks
// there, or a machine whose words put the first byte highest, which the
// byte loop then takes.
bool firstTwoBlanks(std::string_view text, std::size_t& p, std::size_t& q) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t topBits = 0x80 * ones;
        constexpr std::uint64_t lowBits = 0x7F * ones;
        if (text.size() < 32)
            return false;
        int found = 0;
        for (std::size_t word = 0; word < 4; ++word) {
            std::uint64_t bytes;
            std::memcpy(&bytes, text.data() + 8 * word, 8);
            const std::uint64_t lessBlank = bytes ^ (0x20 * ones);
            std::uint64_t blanks = ~(((lessBlank & lowBits) + lowBits) | lessBlank) & topBits;
            while (blanks != 0) {
                const std::size_t at = 8 * word + static_cast<std::size_t>(std::countr_zero(blanks)) / 8;
                if (found++ == 0) {
                    p = at;
                } else {
                    q = at;
                    return true;
                }
                blanks &= blanks - 1;
            }
        }
        return false;
    }
}

}  // namespace

CallerName splitCallerName(std::string_view callerName) {
    CallerName name;
    auto blankFrom = [callerName](std::size_t from) {
        for (std::size_t i = from; i < callerName.size(); ++i)
            if (callerName[i] == ' ')
                return i;
        return std::string_view::npos;
    };
    std::size_t p = 0;
    std::size_t q = 0;
    if (!firstTwoBlanks(callerName, p, q)) {
        p = blankFrom(0);
        if (p == std::string_view::npos)
            return name;
        q = blankFrom(p + 1);
        if (q == std::string_view::npos)
            return name;
    }
    name.usable = true;
    name.first = callerName.substr(0, p + 1);
    name.last = callerName.substr(p + 1, q - p - 1);
    return name;
}

std::string displayName(std::string_view key) {
    auto blank = key.find(' ');
    if (blank == std::string_view::npos)
        return std::string(key);
    std::string name(key.substr(blank + 1));
    name += key.substr(0, blank);
    return name;
}

namespace {

// The search from the middle, which leaves in `probeIndex` the position it
// examined last.
int searchFromMiddle(const UserTable& users, int count, std::string_view key, std::int16_t& probeIndex,
                     int* comparisons) {
    // (count + 1) / 2 rounded half away from zero, and the steps halved
    // rounding up: for the table's counts and steps, never negative, exact
    // in integers.
    probeIndex = static_cast<std::int16_t>((count + 2) / 2);
    std::int16_t probeStep = probeIndex;
    std::int16_t previousStep = 0;
    for (;;) {
        if (previousStep == probeStep)
            return 0;
        previousStep = probeStep;
        probeStep = static_cast<std::int16_t>((probeStep + 1) / 2);
        if (comparisons)
            ++*comparisons;
        int order = compareKeys(key, users.userKey[probeIndex]);
        if (order == 0)
            return probeIndex;
        if (order < 0) {
            probeIndex = static_cast<std::int16_t>(probeIndex - probeStep);
            if (probeIndex < 1)
                probeIndex = 1;
        } else {
            probeIndex = static_cast<std::int16_t>(probeIndex + probeStep);
            if (probeIndex > count)
                probeIndex = static_cast<std::int16_t>(count);
        }
    }
}

}  // namespace

int findKey(const UserTable& users, int count, std::string_view key, std::int16_t& probeIndex, int* comparisons) {
    // A caller who calls again is found where the last search ended.
    if (compareKeys(key, users.userKey[probeIndex]) == 0)
        return probeIndex;
    return searchFromMiddle(users, count, key, probeIndex, comparisons);
}

bool isKeyOf(std::string_view key, const CallerName& caller) {
    // The key is the second word, a blank, and the first word with its blank.
    const std::size_t last = caller.last.size();
    return key.size() == last + 1 + caller.first.size() && key.substr(0, last) == caller.last && key[last] == ' ' &&
           key.substr(last + 1) == caller.first;
}

int KeyLookup::find(const UserTable& users, int count, const CallerName& caller, std::int16_t& probeIndex) {
    if (isKeyOf(users.userKey[probeIndex], caller))
        return probeIndex;
    if (const Outcome* known = known_.find(caller.words())) {
        probeIndex = known->probeIndex;
        return known->found;
    }
    sortKeyInto(key_, caller.first, caller.last);
    int found = searchFromMiddle(users, count, key_, probeIndex, nullptr);
    known_.insert(caller.words(), Outcome{static_cast<std::int16_t>(found), probeIndex});
    return found;
}

}  // namespace summary
