// A look at the history's files before SQLite opens them. SQLite takes
// whatever it finds under the history's name as its own: a database of
// another program it would give our tables, and a -wal beside the history
// it would read as the history's latest pages, and copy into it at the
// next checkpoint. So the database's first page and the -wal are read
// here as plain bytes, as SQLite's own recovery would read them, before
// SQLite is asked to open anything: a file refused is left byte for byte
// as it was, its journal mode too, and no -wal or -shm is made beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/files.h"

namespace callstats {

// What the database is, as far as its first page tells, once the -wal
// beside it is taken into account.
enum class HistoryState {
    // Missing, 0 bytes, or an SQLite database with no schema and both of
    // the ids 0: the first add makes it a history.
    empty,
    // Marked as the history (application id historyApplicationId); its
    // version is SQLite's user_version.
    history,
    // Application id 0 and user_version 1: a history of version 1, made
    // before the mark, if its tables are those of one.
    firstVersion,
};

struct HistoryLook {
    HistoryState state = HistoryState::empty;
    std::int64_t version = 0;  // the user_version the first page holds
    // The pages the -wal's committed frames hold, when it holds any: the
    // history's own checks then tell whether they are this history's.
    std::vector<std::uint32_t> loggedPages;
    // The -shm beside it indexes that -wal (the same salts): the log that
    // SQLite's connections to this history write, or that one killed left.
    bool logIndexed = false;
};

// Looks at the database at `path` and at the -wal beside it. Refused with
// a DatabaseError that names the file and says that nothing was changed:
// a file that is not an SQLite database; another program's database (an
// application id of its own, a version other than a history's, or tables
// with no ids); and a -wal that holds committed pages that would make the
// database other than what its own first page says (another program's
// pages, those of an empty database beside a history, pages of another
// size), or that SQLite would throw away (beside a database of 0 bytes).
// A -wal that holds no committed page is what SQLite's recovery ignores
// too. The look takes no lock: what it saw may change before SQLite
// opens the files, so the history's own checks once open still decide.
HistoryLook lookAtHistory(const std::string& path);

// What SQLite's recovery takes of a -wal: nothing when its header is cut
// short, of another format, or fails its checksum; else its page size and
// the frames up to the last commit frame among those whose salts and
// cumulative checksum hold, and the first bytes of the last page 1 among
// them.
struct CommittedLog {
    std::uint32_t pageSize = 0;
    std::int64_t frames = 0;                // committed, 0 when none are
    std::optional<std::string> firstPage;   // its first firstPageBytes
    std::vector<std::uint32_t> pages;       // the page of each committed frame
    std::string salts;                      // the header's two salts, as bytes
};
inline constexpr std::size_t firstPageBytes = 108;  // the database header and page 1's b-tree header
CommittedLog committedLog(const host::File& wal);

// The last image of page `page` among the committed frames of the -wal
// beside the database at `path`; none when no committed frame holds it.
std::optional<std::string> loggedPage(const std::string& path, std::uint32_t page);

// Whether a page is laid out as a history's page of its one row of the
// table `history`, which every add writes: a leaf of one cell, row 1, whose
// record is the id (NULL, the row's own number), a token of 16 bytes and
// the count of adds. Another database's page seldom is.
bool holdsAHistorysRow(std::string_view page);

}  // namespace callstats
