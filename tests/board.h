// Records and boards made for the tests and the fuzz harnesses: plain text
// builders, with no test framework behind them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fixed-length record: the text, then `fill` bytes up to the length.
std::string padded(std::string_view text, std::size_t length, char fill = ' ');

// The parts one after the other.
std::string join(const std::vector<std::string>& parts);

// A CALR-TOS record: CallerName (33), CallDate (8), two blanks, CallItem
// (8), two blanks, CarriedTail (9), CR, LF.
std::string callRecord(std::string_view name, std::string_view date, std::string_view item, std::string_view tail);

// A USERS record: UserName (31), a password (15), the security level as
// two bytes, low byte first, and 80 bytes more.
std::string userRecord(std::string_view name, int security);

// A small board for whole runs: a CALLERS log with three logons (one of
// them the operator's), a USERS file of four users and a CALR-TOS of five
// calls, two of them by a caller who is not a user.
struct BoardFiles {
    std::string callers;
    std::string users;
    std::string calls;
};
const BoardFiles& boardFiles();

// A larger board: `users` users, every one of them calling one to three
// times, and `strangers` callers who are not users calling once or twice;
// enough that one run shows and writes its output in many pieces.
BoardFiles manyUsersBoard(int users, int strangers);

}  // namespace testing_support
