// The user table: the loaded users in fixed parallel columns, sized once
// for the summary's one table limit.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace summary {

// The one table limit of the summary: users loaded, and distinct callers
// who are not users.
inline constexpr std::int16_t nameLimit = 999;
inline constexpr int tableSize = nameLimit + 1;

// The loaded users, in parallel columns; entries 1 to userCount are in
// use, entry 0 is never filled. The non-member summary later reuses the
// same columns for the callers who are not users.
struct UserTable {
    std::array<std::string, tableSize> userKey;
    std::array<std::int16_t, tableSize> userRecNo{};
    std::array<float, tableSize> userSeconds{};
    std::array<std::int16_t, tableSize> userCalls{};
    std::int16_t userCount = 0;
};

// Keys in their order, byte by byte as unsigned codes, a key that begins
// another being the smaller: std::string's order, without a library call
// for keys that are short and mostly differ in their first bytes. Below 0,
// 0 or above 0 as `a` comes before, with or after `b`.
inline int compareKeys(std::string_view a, std::string_view b) {
    // Most keys differ within their first eight bytes: those, read as one
    // number with the first byte highest, decide at once.
    if (std::endian::native == std::endian::little && a.size() >= 8 && b.size() >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data(), 8);
        std::memcpy(&y, b.data(), 8);
        if (x != y)
            return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace summary
