// The look at the history's files before SQLite: the -wal read as SQLite's
// recovery reads it, and what a database's first page and the -wal beside
// it make of the history, on files made here byte by byte.
#include "callstats/history_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "callstats/database.h"
#include "callstats/history.h"
#include "tests/child_support.h"
#include "tests/test_support.h"

namespace {

using callstats::committedLog;
using callstats::CommittedLog;
using callstats::HistoryState;
using callstats::lookAtHistory;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

std::uint32_t word(const std::string& bytes, std::size_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(bigEndian ? i : 3 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

constexpr std::uint32_t pageBytes = 4096;
constexpr std::int32_t history = callstats::historyApplicationId;

// A database's first page as SQLite lays it out: the header with its page
// size, version and application id, and the schema's root, a leaf of
// `schemaCells` cells.
std::string firstPage(std::int32_t applicationId, std::int32_t version, int schemaCells = 0,
                      std::uint32_t pageSize = pageBytes) {
    std::string page(pageSize, '\0');
    page.replace(0, 16, std::string("SQLite format 3\0", 16));
    page[16] = static_cast<char>(pageSize == 65536 ? 0 : pageSize >> 8);
    page[17] = static_cast<char>(pageSize == 65536 ? 1 : 0);
    page[18] = page[19] = 2;
    putBigEndian(page, 60, static_cast<std::uint32_t>(version));
    putBigEndian(page, 68, static_cast<std::uint32_t>(applicationId));
    page[100] = 0x0D;
    page[104] = static_cast<char>(schemaCells);
    return page;
}

// A first page whose header gives the page size as the two bytes `high`
// and `low`, whatever the page holds.
std::string withPageSizeField(std::string page, unsigned char high, unsigned char low) {
    page[16] = static_cast<char>(high);
    page[17] = static_cast<char>(low);
    return page;
}

// Another page of the database, its bytes marked by `mark`.
std::string otherPage(char mark, std::uint32_t pageSize = pageBytes) { return std::string(pageSize, mark); }

// A -wal made frame by frame, its checksums running as SQLite's do, but
// where a frame or the header is told to be damaged.
struct Frame {
    std::uint32_t page = 1;
    std::uint32_t commit = 0;  // the database's pages after the commit, 0 for none
    std::string bytes;
    bool damaged = false;      // its checksum off by one
    bool otherSalts = false;   // left from an earlier round of the log
};

struct MadeLog {
    std::vector<Frame> frames;
    bool bigEndian = false;
    std::uint32_t pageSize = pageBytes;
    std::uint32_t format = 3007000;
    bool damagedHeader = false;
    std::size_t cutTo = std::string::npos;
    std::uint32_t magic = 0;  // 0: the one bigEndian names

    std::string bytes() const {
        std::string log(32, '\0');
        putBigEndian(log, 0, magic != 0 ? magic : bigEndian ? 0x377f0683 : 0x377f0682);
        putBigEndian(log, 4, format);
        putBigEndian(log, 8, pageSize);
        putBigEndian(log, 12, 0);
        putBigEndian(log, 16, 0x5A17A1);
        putBigEndian(log, 20, 0x5A17A2);
        std::uint32_t s0 = 0, s1 = 0;
        auto sum = [&](const std::string& bytes, std::size_t from, std::size_t count) {
            for (std::size_t at = from; at < from + count; at += 8) {
                s0 += word(bytes, at, bigEndian) + s1;
                s1 += word(bytes, at + 4, bigEndian) + s0;
            }
        };
        sum(log, 0, 24);
        putBigEndian(log, 24, s0 + (damagedHeader ? 1 : 0));
        putBigEndian(log, 28, s1);
        for (const Frame& f : frames) {
            std::string frame(24, '\0');
            putBigEndian(frame, 0, f.page);
            putBigEndian(frame, 4, f.commit);
            frame.replace(8, 8, log.substr(16, 8));
            if (f.otherSalts)
                frame[8] ^= 1;
            frame += f.bytes;
            sum(frame, 0, 8);
            sum(frame, 24, f.bytes.size());
            putBigEndian(frame, 16, s0 + (f.damaged ? 1 : 0));
            putBigEndian(frame, 20, s1);
            log += frame;
        }
        return log.substr(0, cutTo);
    }
};

// The application id a first page holds, or none.
std::optional<std::int32_t> idOf(const std::optional<std::string>& page) {
    if (!page)
        return std::nullopt;
    return static_cast<std::int32_t>(word(*page, 68, true));
}

// ---------------------------------------------------------------------------
// What SQLite's recovery takes of a -wal: the frames up to the last commit
// among those whose salts and running checksum hold, and the last page 1
// among them.

TEST(HistoryFile, TheLogIsReadAsSqlitesRecoveryReadsIt) {
    const std::string first = firstPage(history, 2), second = firstPage(history, 3), third = firstPage(0x1111, 1);
    const std::string page = otherPage('p');
    const std::size_t frameSize = 24 + pageBytes;
    struct Case {
        const char* what;
        MadeLog log;
        std::int64_t frames;
        std::optional<std::int32_t> firstPageId;
        std::uint32_t pageSize = pageBytes;
    };
    const std::vector<Case> cases = {
        {"a page 1 committed", {{{1, 2, first}}}, 1, history},
        {"in the byte order of the other magic number", {{{1, 2, first}}, true}, 1, history},
        {"no page 1 among the frames", {{{2, 0, page}, {3, 3, page}}}, 2, std::nullopt},
        {"frames with no commit frame", {{{1, 0, first}, {2, 0, page}}}, 0, std::nullopt},
        {"a page 1 after the last commit", {{{2, 2, page}, {1, 0, third}}}, 1, std::nullopt},
        {"the last of two committed pages 1", {{{1, 0, first}, {2, 2, page}, {1, 2, second}}}, 3, history},
        {"a page 1 of another id, then the history's", {{{1, 1, third}, {1, 1, first}}}, 2, history},
        {"a damaged frame ends the log", {{{1, 1, first}, {2, 0, page, true}, {1, 2, third}}}, 1, history},
        {"frames of an earlier round of the log end it",
         {{{1, 1, first}, {1, 1, third, false, true}}},
         1,
         history},
        {"a frame cut short is not there",
         {.frames = {{1, 1, first}, {1, 1, third}}, .cutTo = 32 + 2 * frameSize - 1},
         1,
         history},
        {"a page number of 0 ends the log", {{{1, 1, first}, {0, 1, third}}}, 1, history},
        {"a damaged header: nothing", {.frames = {{1, 1, first}}, .damagedHeader = true}, 0, std::nullopt, 0},
        {"another format: nothing", {.frames = {{1, 1, first}}, .format = 3007001}, 0, std::nullopt, 0},
        {"another magic number: nothing", {.frames = {{1, 1, first}}, .magic = 0x377f0684}, 0, std::nullopt, 0},
        {"a header cut short: nothing", {.frames = {{1, 1, first}}, .cutTo = 31}, 0, std::nullopt, 0},
        {"no frame at all", {}, 0, std::nullopt},
        {"pages of 1,024 bytes",
         {.frames = {{1, 1, firstPage(history, 2, 0, 1024)}}, .pageSize = 1024},
         1,
         history,
         1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeBytes(folder.path() / "X.DB-wal", c.log.bytes());
        host::File wal;
        ASSERT_TRUE(host::openPathToRead((folder.path() / "X.DB-wal").string(), wal));
        const CommittedLog read = committedLog(wal);
        EXPECT_EQ(read.frames, c.frames);
        EXPECT_EQ(idOf(read.firstPage), c.firstPageId);
        EXPECT_EQ(read.pageSize, c.pageSize);
        if (read.firstPage) {
            EXPECT_EQ(read.firstPage->size(), callstats::firstPageBytes);
        }
    }
}

// ---------------------------------------------------------------------------
// What the database's first page and the -wal beside it make of the history:
// a state, or a refusal that names the file and says nothing was changed.

TEST(HistoryFile, TheFirstPageAndTheLogTellWhatTheDatabaseIs) {
    const std::string page = otherPage('p');
    auto logOf = [](std::vector<Frame> frames) { return MadeLog{std::move(frames)}.bytes(); };
    const std::string ours = firstPage(history, 2);
    const std::string empty = firstPage(0, 0);
    struct Case {
        const char* what;
        std::optional<std::string> database;  // none: no file
        std::optional<std::string> wal;
        HistoryState state = HistoryState::empty;
        std::int64_t version = 0;
        const char* refusal = nullptr;  // a piece of the message
    };
    const std::string otherLog = "X.DB-wal: the log of another database beside the history (it would make ";
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::nullopt},
        {"a file of 0 bytes", "", std::nullopt},
        {"an empty database", empty, std::nullopt},
        {"a history", ours + page, std::nullopt, HistoryState::history, 2},
        {"a history of a later version", firstPage(history, 3), std::nullopt, HistoryState::history, 3},
        {"ids 0 and version 1: a history of version 1, by its tables", firstPage(0, 1), std::nullopt,
         HistoryState::firstVersion, 1},
        {"a text file", std::string(5000, 'x'), std::nullopt, {}, 0, "X.DB: not an SQLite database"},
        {"a header cut short", ours.substr(0, 90), std::nullopt, {}, 0, "X.DB: not an SQLite database"},
        {"a page size that is no power of two", withPageSizeField(ours, 0x0F, 0xA0), std::nullopt, {}, 0,
         "X.DB: not an SQLite database"},
        {"another program's id", firstPage(0x12345678, 2), std::nullopt, {}, 0,
         "X.DB: another program's database (application id 0x12345678, version 2), not a history of callstats; "
         "nothing was changed"},
        {"a version of its own and no id", firstPage(0, 7), std::nullopt, {}, 0,
         "another program's database (version 7, no application id)"},
        {"tables and neither id", firstPage(0, 0, 3), std::nullopt, {}, 0,
         "another program's database (it holds tables, and neither an application id nor a version)"},
        {"a 0-byte -wal beside a history", ours, "", HistoryState::history, 2},
        {"the history's own log", ours, logOf({{2, 0, page}, {1, 2, ours}}), HistoryState::history, 2},
        {"the history's log without page 1", ours, logOf({{2, 2, page}}), HistoryState::history, 2},
        {"a log of uncommitted pages of another", ours, logOf({{1, 0, firstPage(0x777, 1)}}), HistoryState::history, 2},
        {"an add into an empty database, not yet copied back", empty, logOf({{1, 2, ours}}), HistoryState::history, 2},
        {"an upgrade of version 1, not yet copied back", firstPage(0, 1), logOf({{1, 2, ours}}),
         HistoryState::history, 2},
        {"an upgrade to a later version, not yet copied back", ours, logOf({{1, 2, firstPage(history, 3)}}),
         HistoryState::history, 3},
        {"the log of an empty database beside a history", ours, logOf({{1, 1, empty}}), {}, 0,
         "X.DB-wal: the log of another database beside the history (it would make "},
        {"another program's log beside a history", ours, logOf({{1, 1, firstPage(0x12345678, 2)}}), {}, 0,
         "other than this history): move it away; nothing was changed"},
        {"a log of an earlier version beside a history", firstPage(history, 3), logOf({{1, 1, ours}}), {}, 0,
         otherLog.c_str()},
        {"a log of version 1 beside a history", ours, logOf({{1, 1, firstPage(0, 1)}}), {}, 0, otherLog.c_str()},
        {"a log of tables with no ids beside an empty database", empty, logOf({{1, 1, firstPage(0, 0, 2)}}), {}, 0,
         "X.DB-wal: the log of another database beside "},
        {"a log of pages and not its first beside an empty database", empty, logOf({{2, 2, page}}), {}, 0,
         "(pages of it and not its first): move it away"},
        {"a log of pages of another size", ours,
         MadeLog{.frames = {{2, 2, otherPage('q', 1024)}}, .pageSize = 1024}.bytes(), {}, 0,
         "(its pages are of 1,024 bytes, those of "},
        {"a log beside a database of 0 bytes", "", logOf({{1, 1, ours}}), {}, 0,
         "SQLite would throw the log away as it opens the database: move it away, or put back the database it "
         "belongs to; nothing was changed"},
        {"a log where there is no database", std::nullopt, logOf({{1, 1, ours}}), {}, 0, "which is of 0 bytes"},
        {"a text file with a log of the history", std::string(8192, 'x'), logOf({{1, 1, ours}}), {}, 0,
         "X.DB: not an SQLite database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = (folder.path() / "X.DB").string();
        if (c.database)
            writeBytes(path, *c.database);
        if (c.wal)
            writeBytes(path + "-wal", *c.wal);
        if (c.refusal == nullptr) {
            const callstats::HistoryLook look = lookAtHistory(path);
            EXPECT_EQ(look.state, c.state);
            EXPECT_EQ(look.version, c.version);
            continue;
        }
        try {
            lookAtHistory(path);
            ADD_FAILURE() << "not refused";
        } catch (const callstats::DatabaseError& error) {
            const std::string said = error.what();
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_TRUE(said.starts_with(path)) << said;
            EXPECT_TRUE(said.ends_with("; nothing was changed")) << said;
        }
    }
}

// ---------------------------------------------------------------------------
// The page a -wal holds under the number of the history's row, read as
// bytes: the history's row as SQLite lays it out, whatever the count of
// adds, and another database's page under that number, which is not.

// The history's table as a history makes it, its row's count the SQL value
// `adds`, in a database of its own: the table's one page (page 2), as
// SQLite wrote it.
std::string pageOfTheRow(const TempFolder& folder, const std::string& adds) {
    static int made = 0;
    const std::string path = (folder.path() / ("ROW" + std::to_string(++made) + ".DB")).string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA page_size = 4096; CREATE TABLE history (id INTEGER PRIMARY KEY CHECK (id = 1), "
                            "token BLOB NOT NULL, adds INTEGER NOT NULL); "
                            "INSERT INTO history VALUES (1, randomblob(16), " + adds + ");";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return readBytes(path).substr(pageBytes, pageBytes);
}

TEST(HistoryFile, AHistorysRowIsToldByItsPage) {
    TempFolder folder;
    const std::string row = pageOfTheRow(folder, "300");
    ASSERT_EQ(row.size(), pageBytes);
    const std::size_t cell = static_cast<unsigned char>(row[8]) << 8 | static_cast<unsigned char>(row[9]);
    // The page with byte `at` (from the row's cell when `inCell`) made `value`.
    auto with = [&](std::size_t at, unsigned char value, bool inCell = true) {
        std::string page = row;
        page[inCell ? cell + at : at] = static_cast<char>(value);
        return page;
    };
    struct Case {
        const char* what;
        std::string page;
        bool history;
    };
    const std::vector<Case> cases = {
        {"a count of 300", row, true},
        {"a count of 0", pageOfTheRow(folder, "0"), true},
        {"a count of 1", pageOfTheRow(folder, "1"), true},
        {"a count of 70,000", pageOfTheRow(folder, "70000"), true},
        {"a count of 2 to the 40th", pageOfTheRow(folder, "1099511627776"), true},
        {"a count of 2 to the 50th", pageOfTheRow(folder, "1125899906842624"), true},
        {"a page of 511 bytes", row.substr(0, 511), false},
        {"an interior page", with(0, 0x05, false), false},
        {"a leaf of two cells", with(4, 2, false), false},
        {"its one cell past the page's end", with(9, 0xFC, false).replace(8, 1, 1, '\x0F'), false},
        {"its one cell's first six bytes the page's last", with(9, 0xFA, false).replace(8, 1, 1, '\x0F'), false},
        // The same table of another program's, its third column other than
        // an integer.
        {"a third column of a float", pageOfTheRow(folder, "300.5"), false},
        {"a third column of 3 bytes of text", pageOfTheRow(folder, "'abc'"), false},
        {"a third column of NULL", with(5, 0), false},
        {"a second column of 15 bytes", with(4, 12 + 2 * 15), false},
        {"row 2", with(1, 2), false},
        {"a payload of another length", with(0, static_cast<unsigned char>(row[cell] + 1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(callstats::holdsAHistorysRow(c.page), c.history);
    }
}

}  // namespace
