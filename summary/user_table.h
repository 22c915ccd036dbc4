// The user table: the loaded users in fixed parallel columns, sized once
// for the summary's one table limit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

}  // namespace summary
