// Boards, runs and readers for the history's and the page's tests.
#include "tests/history_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>

#include "tests/board.h"

namespace testing_support {

// The three widths make nine characters for up to 99 hours, the length of the blank durations
// below: 7200 seconds gives " 2   0  0".
std::string durationText(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d%4d%3d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

BoardCalls callsOfDays(int month, int firstDay, int days, unsigned seed) {
    // The users, with the security of each; the last two never call.
    const std::vector<std::pair<std::string, int>> users = {
        {"ANN ABLE", 10},  {"BEN BAKER", 20}, {"CARL COOK", 5},  {"DORA DAY", 30},
        {"J\x99RG M\x9aLLER", 10},           {"EVE EARL", 20},  {"FRED FOX", 10},
        {"GUS GRAY", 255}, {"HAL HILL", 1},   {"IDA IVES", 15},  {"KIM KENT", 10},
        {"LEO LAMB", 20},
    };
    // Callers who are not users: a lower-case spelling of a user is one.
    const std::vector<std::string> strangers = {"ZED ALPHA",  "YVONNE BETA", "WALT DELTA",
                                                "VIC EPSILON", "UMA ZETA",   "TOM THETA",
                                                "SAM IOTA",   "ann able",    "ROSA KAPPA"};
    BoardCalls board;
    for (const auto& [name, security] : users)
        board.users += userRecord(name, security);
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so n must be above zero.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Lengths from every band: under a minute up to past an hour.
    const std::vector<int> longest = {59, 299, 899, 1799, 3599, 7200};
    // Records that agree in their first 62 bytes count as one: a later one is dropped, neither
    // appended nor counted in records.
    std::set<std::string> made;
    auto add = [&](const std::string& record) {
        if (made.insert(record.substr(0, 62)).second) {
            board.calls += record;
            ++board.records;
        }
    };
    char date[16], time[16];
    // Days do not carry into the next month, so firstDay + days - 1 must still be a day of
    // `month`.
    for (int d = 0; d < days; ++d) {
        std::snprintf(date, sizeof date, "%02d-%02d-87", month, firstDay + d);
        const int count = 6 + pick(9);
        // pick(10) stops before the last two of the twelve users, which is what keeps them from
        // calling; a user added to the list must leave those two at the end.
        for (int k = 0; k < count; ++k) {
            // Two calls in three from users who call.
            const std::string name = pick(3) < 2 ? users[static_cast<std::size_t>(pick(10))].first
                                                 : strangers[static_cast<std::size_t>(pick(9))];
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", pick(24), pick(60), pick(60));
            // The band is picked before the length, so short calls are as frequent as long ones.
            // The 1 keeps the duration above zero: band 59 gives 1 to 59 seconds.
            const int seconds = 1 + pick(longest[static_cast<std::size_t>(pick(6))]);
            add(callRecord(name, date, time, durationText(seconds)));
        }
    }
    // Records a pass reads but does not count (no duration), a one-word
    // name, and calls no breakdown can place on a day or at an hour.
    std::snprintf(date, sizeof date, "%02d-%02d-87", month, firstDay);
    add(callRecord("ANN ABLE", date, "23:59:59", "         "));
    add(callRecord("XAVIER NOLEN", date, "22:00:00", "         "));
    add(callRecord("NEWCALLER", date, "10:00:00", durationText(600)));
    // With no date to tell them apart, the undated records of two boards would be identical; the
    // month as minutes separates them, "10:03:00" for March.
    std::snprintf(time, sizeof time, "10:%02d:00", month);
    add(callRecord("BEN BAKER", "00-00-00", time, durationText(700)));
    add(callRecord("TOM THETA", date, "        ", durationText(800)));
    // An even count: no zero record after the last.
    if (board.records % 2 == 1)
        add(callRecord("CARL COOK", date, "00:00:01", durationText(1)));
    return board;
}

std::string sqliteShell(const std::filesystem::path& file, std::string_view sql) {
    // The script has one fixed name in the working directory, so two calls must not overlap there.
    const std::filesystem::path script = std::filesystem::current_path() / ".sql";
    writeBytes(script, sql);
    // The SQL goes in through standard input and needs no shell quoting, but the paths stand in
    // single quotes and must hold none themselves. Errors are merged into the output, and callers
    // judge success by that text, as the exit status is not looked at.
    const std::string command = "timeout 30 sqlite3 -batch '" + file.string() + "' < '" + script.string() + "' 2>&1";
    FILE* shell = popen(command.c_str(), "r");
    if (shell == nullptr)
        throw std::runtime_error("cannot start the sqlite3 shell");
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, shell))
        output.append(buffer, n);
    pclose(shell);
    std::filesystem::remove(script);
    return output;
}

std::string firstDaysAmiss(const std::filesystem::path& file) {
    // IS NOT compares NULLs as values: a caller without a matching call has a NULL minimum, and is
    // listed if first_day holds a date but not if it is NULL too.
    return sqliteShell(file, "SELECT k.name, k.first_day FROM callers AS k WHERE k.first_day IS NOT (SELECT min(c.day) "
                             "FROM calls AS c JOIN names AS n ON n.id = c.name WHERE n.caller = k.id AND c.reading = 0);\n");
}

void makeVersionOneHistory(const std::filesystem::path& file) {
    // "wal" is SQLite's answer to a switch of journal mode. An error message from the shell would
    // join the output and fail the comparison.
    const std::string made = sqliteShell(file, readBytes(std::filesystem::path(SUITE_TESTS_DIR) / "history_version_1.sql"));
    if (made != "wal\n")
        throw std::runtime_error("the version 1 history was not made: " + made);
}

namespace {

std::string oneCall(const char* name, const char* date, const char* logon, int seconds) {
    return callRecord(name, date, logon, durationText(seconds));
}

}  // namespace

std::string versionOneOldLog() {
    return oneCall("JOHN DOE", "02-01-87", "10:00:00", 100) + oneCall("ANN LEE", "02-02-87", "11:00:00", 200) +
           oneCall("CAROL KING", "02-03-87", "12:00:00", 300);
}

// Both nights share their first four records, among them one call held twice over. On night 1 the
// last call has hours and minutes but three NUL bytes for seconds, hence the explicit length 9; on
// night 2 the same call holds 630 seconds, " 0  10 30", and one more follows.
std::string versionOneNight(int night) {
    const std::string ann = oneCall("ANN LEE", "03-10-87", "13:00:00", 60);
    std::string calls = oneCall("JOHN DOE", "03-10-87", "12:00:00", 750) + ann + ann +
                        oneCall("BOB RAY", "03-11-87", "14:00:00", 61);
    if (night == 1)
        return calls + callRecord("ZED ZULU", "03-12-87", "15:00:00", std::string(" 0  10\0\0\0", 9));
    return calls + oneCall("ZED ZULU", "03-12-87", "15:00:00", 630) + oneCall("JOHN DOE", "03-13-87", "16:00:00", 120);
}

long storedRows(const std::filesystem::path& file, std::string_view table) {
    const std::string name(table);
    // The shell is not started on a missing file, since SQLite could create it.
    if (!std::filesystem::exists(file))
        return 0;
    // A missing table counts as "0" here and that is the answer; selecting from it would be an
    // error. The name is pasted into the SQL, so it must be a plain identifier.
    std::string count = sqliteShell(file, "SELECT count(*) FROM sqlite_schema WHERE name = '" + name + "';\n");
    if (count == "1\n")
        count = sqliteShell(file, "SELECT count(*) FROM " + name + ";\n");
    try {
        return std::stol(count);
    } catch (const std::exception&) {
        throw std::runtime_error("the sqlite3 shell counted no " + name + ": " + count);
    }
}

namespace {

// SQL run on a connection of SQLite's own, or the test fails with its reason.
void run(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The reason is copied before the message it comes from is freed.
        const std::string reason = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(sql + ": " + reason);
    }
}

sqlite3* opened(const std::filesystem::path& file, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It holds the error text,
        // so it is read first and closed after.
        const std::string reason = db != nullptr ? sqlite3_errmsg(db) : "no memory";
        sqlite3_close(db);
        throw std::runtime_error(file.string() + ": " + reason);
    }
    return db;
}

}  // namespace

void makeOtherDatabase(const std::filesystem::path& file, const OtherDatabase& how) {
    sqlite3* db = opened(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The page size has to come before the first write and before WAL mode, after which it no
    // longer changes.
    run(db, "PRAGMA page_size = " + std::to_string(how.pageSize));
    if (how.wal)
        run(db, "PRAGMA journal_mode = WAL");
    // Page 1 holds the schema and each new table takes the next page as its root: for 5, empty_2
    // to empty_4 take pages 2 to 4 and notes lands on 5.
    for (int page = 2; page < how.rowChangedOnPage; ++page)
        run(db, "CREATE TABLE empty_" + std::to_string(page) + " (x)");
    if (how.tables)
        run(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, note TEXT);"
                "INSERT INTO notes (note) VALUES ('one'), ('two'), ('three')");
    run(db, "PRAGMA application_id = " + std::to_string(how.applicationId) +
                "; PRAGMA user_version = " + std::to_string(how.version));
    // Closing the last connection copies a -wal back into the file, so what was made so far is in
    // the database itself.
    sqlite3_close(db);
    if (!how.walLeft)
        return;
    db = opened(file, SQLITE_OPEN_READWRITE);
    // Without this the close below would copy the -wal back and delete it. WAL mode is stored in
    // the file, so it holds for this second connection; walLeft therefore needs `wal`.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (how.rowChangedOnPage > 0) {
        // Needs `tables`, or the update fails and throws. The new text is as long as the old, so
        // the row stays on its page.
        run(db, "UPDATE notes SET note = 'ONE' WHERE id = 1");
    } else {
        if (how.tables)
            run(db, "INSERT INTO notes (note) VALUES ('four')");
        // The number is the one already set; the statement is here for its commit, which writes
        // the header on page 1.
        run(db, "PRAGMA user_version = " + std::to_string(how.version));
    }
    sqlite3_close(db);
}

void markVersion(const std::filesystem::path& file, int version) {
    sqlite3* db = opened(file, SQLITE_OPEN_READWRITE);
    run(db, "PRAGMA user_version = " + std::to_string(version));
    sqlite3_close(db);
}

long rootPageOf(const std::filesystem::path& file, std::string_view name) {
    // With immutable=1 SQLite ignores a -wal, so changes not yet copied back are not seen. The
    // path goes into the URI unescaped and must hold no "?", "#" or "%".
    sqlite3* db = opened("file:" + file.string() + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    sqlite3_stmt* root = nullptr;
    // Stays -1 when the statement cannot be prepared or finds no row; both end in the throw, after
    // the statement and connection are released.
    long page = -1;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?", -1, &root, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(root, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(root) == SQLITE_ROW)
            page = static_cast<long>(sqlite3_column_int64(root, 0));
    }
    sqlite3_finalize(root);
    sqlite3_close(db);
    if (page < 0)
        throw std::runtime_error(file.string() + ": no " + std::string(name));
    return page;
}

void flipBytes(const std::filesystem::path& file, long offset, int count) {
    // A range past the end throws from at() before the file is written, leaving it as it was.
    // Flipping the same range twice restores it.
    std::string bytes = readBytes(file);
    for (int i = 0; i < count; ++i)
        bytes.at(static_cast<std::size_t>(offset + i)) = static_cast<char>(~bytes.at(static_cast<std::size_t>(offset + i)));
    writeBytes(file, bytes);
}

Rows csvRows(std::string_view text) {
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    // Inside quotes commas and line ends are data, and a doubled quote is one quote: "a ""b""",c
    // gives the fields a "b" and c.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Takes a last row that has no CR LF; a text that ends in one adds no empty row.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string withoutPeriodNote(std::string_view errors) {
    std::string kept;
    while (!errors.empty()) {
        // The line keeps its newline. Without one, find gives npos and the minimum falls back to
        // the last character: "ab" ends at 2, the whole rest.
        const std::size_t end = std::min(errors.find('\n'), errors.size() - 1) + 1;
        const std::string_view line = errors.substr(0, end);
        if (!line.starts_with("callstats: the period reaches "))
            kept += line;
        errors.remove_prefix(end);
    }
    return kept;
}

}  // namespace testing_support
