// Records and boards for the tests and the fuzz harnesses.
#include "tests/board.h"

namespace testing_support {

// Builds the contents of CALLERS, USERS and CALR-TOS in memory, touching no file. Each record
// starts from padded, which cuts long text and fills short text to an exact length. The board
// makers string the records together with no separator, so one record of the wrong length would
// shift all those after it.
std::string padded(std::string_view text, std::size_t length, char fill) {
    std::string record(text.substr(0, length));
    record.resize(length, fill);
    return record;
}

std::string join(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& part : parts)
        all += part;
    return all;
}

// Only the name is fitted to its length: date and item must come with 8 characters and the tail
// with 9, to make 64 bytes in all.
std::string callRecord(std::string_view name, std::string_view date, std::string_view item, std::string_view tail) {
    return padded(name, 33) + std::string(date) + "  " + std::string(item) + "  " + std::string(tail) + "\r\n";
}

std::string userRecord(std::string_view name, int security) {
    std::string record = padded(name, 31) + padded("SECRET", 15);
    // A level of 300 becomes the bytes 2C 01 in hex; bits above the lowest 16 are dropped.
    record += static_cast<char>(security & 0xFF);
    record += static_cast<char>((security >> 8) & 0xFF);
    return record + std::string(80, '\x01');
}

namespace {

BoardFiles makeBoardFiles() {
    BoardFiles board;
    for (const char* text : {"header", "JOHN DOE on at 03-01-87  10:00:00", "JOHN DOE off",
                             "SYSOP on at 03-01-87  11:00:00", "ANN LEE on at 03-02-87  12:00:00"})
        board.callers += padded(text, 55) + " 0  12 30";
    board.users = userRecord("JOHN DOE", 10) + userRecord("ANN LEE", 20) + userRecord("BOB RAY", 5) +
                  userRecord("CAT KIM", 1);
    // JOHN DOE calls twice, ZED ZULU is not in USERS, and BOB RAY and CAT KIM never call.
    for (const char* name : {"JOHN DOE", "ANN LEE", "ZED ZULU", "JOHN DOE", "ZED ZULU"})
        board.calls += callRecord(name, "03-01-87", "12:00:00", " 0  12 30");
    return board;
}

}  // namespace

BoardFiles manyUsersBoard(int users, int strangers) {
    BoardFiles board;
    board.callers = padded("header", 64);
    auto name = [](const char* word, int n) { return "CALLER" + std::to_string(n) + " " + word; };
    for (int n = 0; n < users; ++n)
        board.users += userRecord(name("MEMBER", n), 10 + n % 50);
    // User 5 makes 5 % 3 + 1 = 3 calls, dated 03-10-87 to 03-12-87. The number 10 + n % 40 stays
    // between 10 and 49, which keeps the tail at 9 characters.
    for (int n = 0; n < users; ++n)
        for (int call = 0; call <= n % 3; ++call)
            board.calls += callRecord(name("MEMBER", n), "03-1" + std::to_string(call) + "-87", "12:00:00",
                                      " 0  " + std::to_string(10 + n % 40) + " 30");
    for (int n = 0; n < strangers; ++n)
        for (int call = 0; call <= n % 2; ++call)
            board.calls += callRecord(name("GUEST", n), "03-20-87", "12:00:00", " 0  " + std::to_string(20 + n % 30) + "  5");
    return board;
}

// Built at the first call and then shared, so the reference stays good for later comparisons.
const BoardFiles& boardFiles() {
    static const BoardFiles board = makeBoardFiles();
    return board;
}

}  // namespace testing_support
