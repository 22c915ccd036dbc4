// The boards made from a few bytes (fuzz/made_board.h).
#include "fuzz/made_board.h"

#include <algorithm>

#include "fuzz/fuzz_run.h"
#include "tests/board.h"

namespace fuzzing {

namespace {

using testing_support::callRecord;
using testing_support::padded;
using testing_support::userRecord;

enum Shape : unsigned {
    oneCaller = 1,
    sharedKeys = 2,
    pcLetters = 4,
    oddNames = 8,
    longestCall = 16,
    tooLongCall = 32,
    earlyYears = 64,
    emptyCalls = 128,
};

struct Board {
    unsigned users, strangers, records, minutes, shape;
    std::uint32_t seed;
};

// A small generator of its own: the same board for the same seed.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    unsigned below(unsigned n) { return n == 0 ? 0 : next() % n; }
};

const char* const firstNames[] = {"JOHN", "ANN", "BOB", "CAT", "DAN", "EVE", "FAY", "GUS",
                                  "HAL",  "IDA", "JAY", "KIM", "LOU", "MAE", "NED", "OLA"};
const char* const lastNames[] = {"DOE",  "LEE",  "RAY",  "KIM",  "ZULU", "MOSS", "PARK", "REED",
                                 "SHAW", "TODD", "VOSS", "WARD", "YOUNG", "BELL", "CROW", "DALE"};
// Letters of code page 437 a name on a board of the time may hold.
const unsigned char pcLetterBytes[] = {0x8E, 0x99, 0x9A, 0x80, 0xA5, 0x90, 0x84, 0x94, 0x81, 0x82};

// Letters counting n in base 26, none for 0.
std::string letters(unsigned n) {
    std::string code;
    for (; n > 0; n /= 26)
        code.insert(code.begin(), static_cast<char>('A' + n % 26));
    return code;
}

std::string memberName(const Board& board, unsigned n) {
    if (board.shape & sharedKeys && n % 5 == 4)
        return memberName(board, n - 1) + " JR";
    std::string last = lastNames[(n / 16) % 16] + letters(n / 256);
    if (board.shape & pcLetters && n % 3 == 0)
        last[0] = static_cast<char>(pcLetterBytes[n % sizeof pcLetterBytes]);
    std::string name = std::string(firstNames[n % 16]) + " " + last;
    if (board.shape & oddNames) {
        if (n % 11 == 10)
            return "NEWUSER " + last;
        if (n % 13 == 12)
            return last;
        if (n % 17 == 16)
            return " " + name;
        if (n % 19 == 18)
            return std::string(1, '\0') + name;
    }
    return name;
}

std::string strangerName(const Board& board, unsigned n) {
    std::string name = std::string(firstNames[(n * 7) % 16]) + " X" + letters(n + 1);
    if (board.shape & pcLetters && n % 4 == 1)
        name[name.size() - 1] = static_cast<char>(pcLetterBytes[n % sizeof pcLetterBytes]);
    return name;
}

std::string two(unsigned n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

std::string dateOf(const Board& board, Random& random) {
    unsigned year = board.shape & earlyYears ? 75 + random.below(15) : 81 + random.below(9);
    return two(1 + random.below(12)) + "-" + two(1 + random.below(28)) + "-" + two(year);
}

std::string timeOf(unsigned seconds) { return two(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60); }

// A call's tail: hours (2), minutes (4) and seconds (3), as a logon line
// carries them.
std::string tailOf(unsigned seconds) {
    auto field = [](unsigned n, std::size_t width) {
        std::string digits = std::to_string(n);
        return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
    };
    return field(seconds / 3600, 2) + field(seconds % 3600 / 60, 4) + field(seconds % 60, 3);
}

// The callers, one after another: the non-members each once first, so
// that a board with more than the table holds fills it, then anyone.
struct Callers {
    const Board& board;
    Random& random;
    unsigned n = 0;
    std::string next() {
        unsigned i = n++;
        if (i < board.strangers)
            return strangerName(board, i);
        if (board.shape & oneCaller || board.strangers == 0)
            return board.users > 0 ? memberName(board, board.shape & oneCaller ? 0 : random.below(board.users))
                                   : strangerName(board, 0);
        unsigned who = random.below(board.users + board.strangers);
        return who < board.users ? memberName(board, who) : strangerName(board, who - board.users);
    }
};

unsigned durationOf(const Board& board, Random& random, unsigned i) {
    if (board.shape & longestCall && i == board.records / 2)
        return 32767;
    if (board.shape & tooLongCall && i + 1 == board.records)
        return 32768;
    if (board.shape & emptyCalls && i % 7 == 3)
        return 0;
    // A call of a board whose calls take any time takes a second at least.
    return board.minutes == 0 ? 0 : 1 + random.below(board.minutes * 60);
}

// Past the first records each board's own, a long file repeats them: a
// board of 32767 calls is made in the time of a few thousand, and the
// files' own limits (999 users, 999 non-members, 32767 records) are
// reached all the same.
constexpr unsigned ownRecords = 1300;

void repeatRecords(std::string& file, std::size_t length, unsigned records) {
    const std::size_t own = file.size();
    file.resize(records * length);
    for (std::size_t at = own; at < file.size(); at += own)
        file.replace(at, std::min(own, file.size() - at), file, 0, std::min(own, file.size() - at));
}

std::string usersOf(const Board& board, Random& random) {
    std::string users;
    users.reserve(board.users * 128);
    for (unsigned n = 0; n < board.users && n < ownRecords; ++n)
        users += userRecord(memberName(board, n), static_cast<int>(random.below(board.shape & oddNames ? 65536 : 100)));
    repeatRecords(users, 128, board.users);
    return users;
}

std::string callsOf(const Board& board, Random& random) {
    std::string calls;
    calls.reserve(board.records * 64);
    Callers callers{board, random};
    auto call = [&](unsigned i) {
        return callRecord(callers.next(), dateOf(board, random), "12:00:00", tailOf(durationOf(board, random, i)));
    };
    for (unsigned i = 0; i < board.records && i < ownRecords; ++i)
        calls += call(i);
    repeatRecords(calls, 64, board.records);
    // The longest calls stand where they are wherever the file repeats.
    for (unsigned i : {board.records / 2, board.records - 1})
        if (i >= ownRecords && i < board.records && durationOf(board, random, i) > 32766)
            calls.replace(i * 64, 64, call(i));
    return calls;
}

// A log: its first line, then logons of users and of others, the
// operator's among them, and the other lines a board writes; each line
// ends with the tail the next logon carries.
std::string callersOf(const Board& board, Random& random) {
    std::string log;
    log.reserve(board.records * 64);
    Callers callers{board, random};
    auto line = [&](unsigned i) {
        std::string text;
        unsigned kind = random.below(8);
        if (i == 0)
            text = "MERIDOX log started";
        else if (board.shape & tooLongCall && i + 1 == board.records)
            text = std::string(34, 'W') + " on at " + dateOf(board, random) + "  12:00:00";
        else if (kind == 0)
            text = "SYSOP on at " + dateOf(board, random) + "  12:00:00";
        else if (kind == 1)
            text = callers.next() + " off";
        else
            text = callers.next() + " on at " + dateOf(board, random) + "  " + timeOf(random.below(86400));
        return padded(text, 55) + tailOf(durationOf(board, random, i));
    };
    for (unsigned i = 0; i < board.records && i < ownRecords; ++i)
        log += line(i);
    repeatRecords(log, 64, board.records);
    if (board.records > ownRecords && board.shape & tooLongCall)
        log.replace((board.records - 1) * 64, 64, line(board.records - 1));
    return log;
}

unsigned twoBytes(const std::uint8_t* data) { return data[0] | data[1] << 8; }

// A count of records from two bytes: half the values make a small board,
// most of the rest one of up to 2099 records (past 999 users, 999
// non-members and their pages), the last sixteenth one of 32760 to 32775,
// on both sides of the 16-bit record count.
unsigned recordsFrom(const std::uint8_t* data) {
    unsigned v = twoBytes(data);
    return v < 0x8000 ? v % 160 : v < 0xF000 ? v % 2100 : 32760 + v % 16;
}


}  // namespace

// The records of the input laid over the files.
void layRecords(std::string_view patches, std::string& users, std::string& calls, std::string& callers) {
    while (patches.size() >= 3) {
        auto head = static_cast<unsigned char>(patches[0]);
        std::string& file = (head & 3) == 0 ? users : (head & 3) == 2 ? callers : calls;
        const std::size_t length = (head & 3) == 0 ? 128 : 64;
        const std::size_t records = (file.size() + length - 1) / length;
        std::size_t index = (static_cast<unsigned char>(patches[1]) | static_cast<unsigned char>(patches[2]) << 8) %
                            (records + 1);
        patches.remove_prefix(3);
        const std::size_t at = index * length;
        switch ((head >> 2) & 3) {
        case 0: {  // a record of one byte, zeros or 0xFF as often as not
            if (patches.empty())
                return;
            if (file.size() < at + length)
                file.resize(at + length, '\0');
            std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), length, patches[0]);
            patches.remove_prefix(1);
            break;
        }
        case 1: {  // the record's bytes
            std::string_view bytes = patches.substr(0, length);
            if (file.size() < at + bytes.size())
                file.resize(at + bytes.size(), '\0');
            file.replace(at, bytes.size(), bytes);
            patches.remove_prefix(bytes.size());
            break;
        }
        case 2: {  // the file cut within the record
            if (patches.empty())
                return;
            file.resize(std::min(file.size(), at + static_cast<unsigned char>(patches[0]) % length));
            patches.remove_prefix(1);
            break;
        }
        default: {  // a copy of another record
            if (patches.size() < 2)
                return;
            std::size_t from = (static_cast<unsigned char>(patches[0]) | static_cast<unsigned char>(patches[1]) << 8) %
                               (records + 1) * length;
            patches.remove_prefix(2);
            std::string copy = from < file.size() ? file.substr(from, length) : std::string(length, '\0');
            copy.resize(length, '\0');
            if (file.size() < at + length)
                file.resize(at + length, '\0');
            file.replace(at, length, copy);
            break;
        }
        }
    }
}

const MadeFiles& madeBoard(const std::uint8_t* description, bool log) {
    // The files made for the last description, kept while the fuzzer changes
    // only what runs on them and the records laid over them.
    static std::string madeFor;
    static MadeFiles made;
    std::string key = std::string(log ? "log" : "board") + std::string(reinterpret_cast<const char*>(description),
                                                                        boardDescriptionLength);
    if (madeFor == key)
        return made;
    madeFor = key;
    const std::uint8_t* d = description;
    Board board{recordsFrom(d), twoBytes(d + 2) % 1201, recordsFrom(d + 4), d[6], d[7], twoBytes(d + 8)};
    Random random{board.seed * 2654435761u + 1};
    if (log) {
        made.callers = callersOf(board, random);
        made.users = boardUsers;
        made.calls.clear();
    } else {
        made.users = usersOf(board, random);
        made.calls = callsOf(board, random);
        made.callers = boardCallers;
    }
    return made;
}

MadeFiles layMadeBoard(const std::uint8_t* description, bool log, std::string_view patches) {
    MadeFiles files = madeBoard(description, log);
    layRecords(patches, files.users, files.calls, files.callers);
    layBoard(files.callers, files.users, files.calls);
    return files;
}

}  // namespace fuzzing
