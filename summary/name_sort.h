// Sorting the user table by key: a partition-exchange sort whose pivot
// stays still while the other side moves towards it, with the ranges still
// to sort kept on a stack of their own.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "summary/user_table.h"

namespace summary {

// Sorts entries 1 to `count` by key in place, keys and record numbers
// moving together. Calls `rangeTaken` once for each range taken from the
// pending ranges, before working on it; when it answers false the sort is
// abandoned there. True when the sort finished.
template <class RangeTaken>
[[nodiscard]] bool sortUserTable(UserTable& users, int count, RangeTaken&& rangeTaken) {
    struct Range {
        std::int16_t low, high;
    };
    // Pending ranges never overlap and hold two entries or more, so half
    // the table is as deep as the stack can ever grow, whatever the order
    // of the keys.
    std::array<Range, tableSize / 2 + 1> pendingRanges;
    std::size_t pending = 0;
    pendingRanges[pending++] = {1, static_cast<std::int16_t>(count)};

    while (pending > 0) {
        if (!rangeTaken())
            return false;
        auto [low, high] = pendingRanges[--pending];
        while (low < high) {
            int i = low;
            int j = high;
            int direction = -1;  // -1: i moves; +1: j moves
            while (j > i) {
                if (compareKeys(users.userKey[i], users.userKey[j]) > 0) {
                    std::swap(users.userKey[i], users.userKey[j]);
                    std::swap(users.userRecNo[i], users.userRecNo[j]);
                    direction = -direction;
                }
                if (direction == -1)
                    ++i;
                else
                    --j;
            }
            int m = i;
            if (m + 1 < high)
                pendingRanges[pending++] = {static_cast<std::int16_t>(m + 1), high};
            high = static_cast<std::int16_t>(m - 1);
        }
    }
    return true;
}

}  // namespace summary
