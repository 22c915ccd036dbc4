// The history's files read as bytes, before SQLite: the database header
// and the -wal as SQLite's file format lays them out.
#include "callstats/history_file.h"

#include "common/error_numbers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "callstats/database.h"
#include "callstats/history.h"
#include "callstats/output.h"

namespace callstats {

namespace {

std::uint32_t bigEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::uint32_t littleEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}

// ---------------------------------------------------------------- the -wal

constexpr std::size_t logHeaderBytes = 32;
constexpr std::size_t frameHeaderBytes = 24;
constexpr std::uint32_t logFormat = 3007000;

bool isPageSize(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The -wal's running checksum: its words in the byte order its magic
// number names, summed in pairs over the header and then over each
// frame's first 8 bytes and page, frame after frame.
struct Checksum {
    bool bigEndian = false;
    std::uint32_t first = 0, second = 0;

    void add(const char* bytes, std::size_t count) {
        for (std::size_t at = 0; at + 8 <= count; at += 8) {
            first += word(bytes + at) + second;
            second += word(bytes + at + 4) + first;
        }
    }
    bool matches(const char* stored) const { return first == bigEndian32(stored) && second == bigEndian32(stored + 4); }
    std::uint32_t word(const char* bytes) const { return bigEndian ? bigEndian32(bytes) : littleEndian32(bytes); }
};

// -------------------------------------------------------- the first page

// What a database's first page (as the file holds it or as a -wal would
// make it) says the database is.
struct FirstPage {
    enum class Kind { notSqlite, empty, history, firstVersion, tables, other };
    Kind kind = Kind::empty;
    std::uint32_t pageSize = 0;
    std::int32_t applicationId = 0;
    std::int32_t version = 0;
};

FirstPage firstPageOf(std::string_view bytes) {
    static constexpr std::string_view magic("SQLite format 3\0", 16);
    FirstPage page;
    if (bytes.size() < firstPageBytes || bytes.substr(0, magic.size()) != magic) {
        page.kind = FirstPage::Kind::notSqlite;
        return page;
    }
    const char* b = bytes.data();
    const std::uint32_t size = std::uint32_t{static_cast<unsigned char>(b[16])} << 8 | static_cast<unsigned char>(b[17]);
    page.pageSize = size == 1 ? 65536 : size;
    if (!isPageSize(page.pageSize)) {
        page.kind = FirstPage::Kind::notSqlite;
        return page;
    }
    page.version = static_cast<std::int32_t>(bigEndian32(b + 60));
    page.applicationId = static_cast<std::int32_t>(bigEndian32(b + 68));
    // Page 1 holds the root of the schema's table after the header: a
    // leaf of no cells is a schema of nothing.
    const bool noSchema = b[100] == 0x0D && b[103] == 0 && b[104] == 0;
    if (page.applicationId == historyApplicationId)
        page.kind = FirstPage::Kind::history;
    else if (page.applicationId != 0)
        page.kind = FirstPage::Kind::other;
    else if (page.version == 1)
        page.kind = FirstPage::Kind::firstVersion;
    else if (page.version != 0)
        page.kind = FirstPage::Kind::other;
    else
        page.kind = noSchema ? FirstPage::Kind::empty : FirstPage::Kind::tables;
    return page;
}

[[noreturn]] void refuse(const std::string& text) { throw DatabaseError(text + "; nothing was changed"); }

std::string hexText(std::int32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
    return text;
}

// Why a first page is not one of a history, nor of one to be.
std::string otherProgramText(const FirstPage& page) {
    if (page.kind == FirstPage::Kind::tables)
        return "another program's database (it holds tables, and neither an application id nor a version)";
    if (page.applicationId != 0)
        return "another program's database (application id " + hexText(page.applicationId) + ", version " +
               std::to_string(page.version) + ")";
    return "another program's database (version " + std::to_string(page.version) + ", no application id)";
}

bool acceptable(const FirstPage& page) {
    return page.kind == FirstPage::Kind::empty || page.kind == FirstPage::Kind::history ||
           page.kind == FirstPage::Kind::firstVersion;
}

// Whether the first page committed in the -wal can follow the database's
// own: the same kind, a history of its version or a later one (an upgrade
// committed and not yet copied back), or what an add makes of an empty
// database or of a history of version 1. An add never makes a history
// empty, nor a later version an earlier one.
bool follows(const FirstPage& file, const FirstPage& logged) {
    if (!acceptable(logged))
        return false;
    switch (file.kind) {
    case FirstPage::Kind::empty: return true;
    case FirstPage::Kind::firstVersion: return logged.kind != FirstPage::Kind::empty;
    case FirstPage::Kind::history:
        return logged.kind == FirstPage::Kind::history && logged.version >= file.version;
    default: return false;
    }
}

HistoryLook lookOf(const FirstPage& page) {
    HistoryLook look;
    look.state = page.kind == FirstPage::Kind::history        ? HistoryState::history
                 : page.kind == FirstPage::Kind::firstVersion ? HistoryState::firstVersion
                                                              : HistoryState::empty;
    look.version = page.version;
    return look;
}

}  // namespace

namespace {

CommittedLog readLog(const host::File& wal, std::uint32_t wanted, std::optional<std::string>* image);

}  // namespace

CommittedLog committedLog(const host::File& wal) { return readLog(wal, 0, nullptr); }

std::optional<std::string> loggedPage(const std::string& path, std::uint32_t page) {
    std::optional<std::string> image;
    if (host::File wal; host::openPathToRead(path + "-wal", wal))
        readLog(wal, page, &image);
    return image;
}

bool holdsAHistorysRow(std::string_view page) {
    const auto at = [page](std::size_t i) -> unsigned { return static_cast<unsigned char>(page[i]); };
    constexpr unsigned leafOfTable = 0x0D, blobOf16 = 12 + 2 * 16;
    if (page.size() < 512 || at(0) != leafOfTable || (at(3) << 8 | at(4)) != 1)
        return false;
    const std::size_t cell = at(8) << 8 | at(9);
    if (cell + 6 > page.size())
        return false;
    // The count's serial type: an integer of 1, 2, 3, 4, 6 or 8 bytes, or
    // the 0 or 1 of none.
    const unsigned count = at(cell + 5);
    constexpr std::array<int, 10> countBytes{-1, 1, 2, 3, 4, 6, 8, -1, 0, 0};
    if (count >= countBytes.size() || countBytes[count] < 0)
        return false;
    const unsigned payload = 4 + 16 + static_cast<unsigned>(countBytes[count]);
    return at(cell) == payload && at(cell + 1) == 1 && at(cell + 2) == 4 && at(cell + 3) == 0 && at(cell + 4) == blobOf16;
}

namespace {

// The committed frames of a -wal, and the last committed image of page
// `wanted` (0: none) in `image`.
CommittedLog readLog(const host::File& wal, std::uint32_t wanted, std::optional<std::string>* image) {
    CommittedLog log;
    std::array<char, logHeaderBytes> header{};
    if (wal.readAt(0, header.data(), header.size()) < header.size())
        return log;
    const std::uint32_t magic = bigEndian32(header.data());
    if ((magic & ~1u) != 0x377f0682)
        return log;
    Checksum sum;
    sum.bigEndian = (magic & 1) != 0;
    const std::uint32_t pageSize = bigEndian32(header.data() + 8);
    if (bigEndian32(header.data() + 4) != logFormat || !isPageSize(pageSize))
        return log;
    sum.add(header.data(), 24);
    if (!sum.matches(header.data() + 24))
        return log;
    log.pageSize = pageSize;
    log.salts.assign(header.data() + 16, 8);
    std::vector<char> frame(frameHeaderBytes + pageSize);
    std::optional<std::string> lastFirstPage, lastWanted;
    std::vector<std::uint32_t> pages;
    std::int64_t offset = logHeaderBytes;
    for (std::int64_t n = 1;; ++n, offset += static_cast<std::int64_t>(frame.size())) {
        if (wal.readAt(offset, frame.data(), frame.size()) < frame.size())
            break;
        const char* f = frame.data();
        // Frames of an earlier round of the log, left behind as it starts
        // again from its beginning, have other salts.
        if (bigEndian32(f) == 0 || std::memcmp(f + 8, header.data() + 16, 8) != 0)
            break;
        sum.add(f, 8);
        sum.add(f + frameHeaderBytes, pageSize);
        if (!sum.matches(f + 16))
            break;
        if (bigEndian32(f) == 1)
            lastFirstPage.emplace(f + frameHeaderBytes, firstPageBytes);
        if (wanted != 0 && bigEndian32(f) == wanted)
            lastWanted.emplace(f + frameHeaderBytes, pageSize);
        pages.push_back(bigEndian32(f));
        // A commit frame holds the database's size after the commit.
        if (bigEndian32(f + 4) != 0) {
            log.frames = n;
            log.firstPage = lastFirstPage;
            log.pages = pages;
            if (image != nullptr)
                *image = lastWanted;
        }
    }
    return log;
}

}  // namespace

namespace {

// A history keeps its log in the -wal, never in a -journal: a -journal
// that holds a transaction SQLite would play back into the database as it
// opens it, with another database's pages. The one exception is the
// history's own: a first add killed as it turned a new database to WAL
// leaves a -journal that puts back a database of no pages, beside a
// database that holds no history yet.
void refuseForeignJournal(const std::string& path, bool noHistoryYet) {
    const std::string journalPath = path + "-journal";
    host::File journal;
    if (!host::openPathToRead(journalPath, journal))
        return;
    constexpr std::array<unsigned char, 8> magic{0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    std::array<char, 28> header{};
    if (journal.readAt(0, header.data(), header.size()) < header.size() ||
        std::memcmp(header.data(), magic.data(), magic.size()) != 0)
        return;  // no transaction SQLite would play back
    constexpr std::size_t pagesBefore = 16;  // the database's pages when the transaction began
    if (bigEndian32(header.data() + pagesBefore) == 0 && noHistoryYet)
        return;
    refuse(journalPath + ": a rollback journal beside " + path + ", which SQLite would play back into it (a history "
                         "keeps its log in " + path + "-wal): move it away");
}

}  // namespace

namespace {
HistoryLook look(const std::string& path);
}  // namespace

HistoryLook lookAtHistory(const std::string& path) {
    // A file that cannot be looked at (a FIFO in a companion's name, which
    // SQLite would wait on) is refused as the others are.
    try {
        return look(path);
    } catch (const suite::SuiteError& error) {
        refuse(error.hostDetail.empty() ? path + ": " + std::string(suite::errorText(error.number)) : error.hostDetail);
    }
}

namespace {

HistoryLook look(const std::string& path) {
    const std::string walPath = path + "-wal";
    // The -wal first, then the database: an add that makes the history
    // writes the database's first page before any frame of its -wal, and
    // never empties the database again, so a -wal seen with a commit is
    // never met beside a database seen before that first page.
    CommittedLog log;
    if (host::File wal; host::openPathToRead(walPath, wal))
        log = committedLog(wal);
    // A database is a page at least: a file shorter than a first page's
    // headers is not one.
    std::string head(firstPageBytes, '\0');
    std::int64_t size = 0;
    if (host::File db; host::openPathToRead(path, db)) {
        size = db.size();
        head.resize(db.readAt(0, head.data(), head.size()));
    }
    const FirstPage file = size == 0 ? FirstPage{} : firstPageOf(head);
    if (file.kind == FirstPage::Kind::notSqlite)
        refuse(path + ": not an SQLite database, so not a history of callstats");
    if (!acceptable(file))
        refuse(path + ": " + otherProgramText(file) + ", not a history of callstats");
    // The -shm is SQLite's index of the -wal: a plain file or none, as the
    // -wal is. Its header holds the salts of the -wal it indexes, as bytes.
    bool indexed = false;
    if (host::File shm; host::openPathToRead(path + "-shm", shm)) {
        constexpr std::size_t saltsAt = 32;
        std::array<char, 48> index{};
        indexed = log.frames > 0 && shm.readAt(0, index.data(), index.size()) == index.size() &&
                  std::string_view(index.data() + saltsAt, 8) == log.salts;
    }
    refuseForeignJournal(path, file.kind == FirstPage::Kind::empty);
    if (log.frames == 0)
        return lookOf(file);
    const std::string move = ": move it away";
    if (size == 0)
        refuse(walPath + ": a log beside " + path + ", which is of 0 bytes: SQLite would throw the log away as it "
                         "opens the database" + move + ", or put back the database it belongs to");
    const std::string beside = file.kind == FirstPage::Kind::empty ? path : "the history";
    const std::string would = file.kind == FirstPage::Kind::empty ? "another program's database"
                                                                  : "other than this history";
    if (log.pageSize != file.pageSize)
        refuse(walPath + ": the log of another database beside " + beside + " (its pages are of " +
               grouped(log.pageSize) + " bytes, those of " + path + " of " + grouped(file.pageSize) + ")" +
               move);
    if (!log.firstPage) {
        // An add's first commit into an empty database holds its first page.
        if (file.kind == FirstPage::Kind::empty)
            refuse(walPath + ": the log of another database beside " + path + " (pages of it and not its first)" + move);
        HistoryLook look = lookOf(file);
        look.loggedPages = std::move(log.pages);
        look.logIndexed = indexed;
        return look;
    }
    const FirstPage logged = firstPageOf(*log.firstPage);
    if (!follows(file, logged))
        refuse(walPath + ": the log of another database beside " + beside + " (it would make " + path + " " + would +
               ")" + move);
    HistoryLook look = lookOf(logged);
    look.loggedPages = std::move(log.pages);
    look.logIndexed = indexed;
    return look;
}

}  // namespace

}  // namespace callstats
