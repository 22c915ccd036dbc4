// SQLite behind RAII.
#include "callstats/database.h"

#include <sqlite3.h>

#include <cstdio>

namespace callstats {

namespace {

// callstats runs one thread: SQLite is told so before its first use, so
// that it takes no lock of its own around every step.
void oneThreadOnly() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        return true;
    }();
    (void)configured;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether SQL text holds no statement: blanks, comments and semicolons.
bool holdsNoStatement(std::string_view rest) {
    while (!rest.empty()) {
        if (isBlank(rest.front()) || rest.front() == ';') {
            rest.remove_prefix(1);
        } else if (rest.starts_with("--")) {
            const std::size_t end = rest.find('\n');
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        } else if (rest.starts_with("/*")) {
            // SQLite reads a comment left open as running to the end.
            const std::size_t end = rest.find("*/", 2);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool DatabaseError::damaged() const {
    return (result & 0xFF) == SQLITE_CORRUPT || (result & 0xFF) == SQLITE_NOTADB;
}

void Database::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

Database::Database(const std::string& path, Use use, int busyMilliseconds)
    : path_(path), busyMilliseconds_(busyMilliseconds) {
    oneThreadOnly();
    int flags = (use == Use::write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                SQLITE_OPEN_NOFOLLOW;
    std::string name = path;
    if (use == Use::fileAlone) {
        // As a URI, every byte that a URI would read otherwise escaped.
        // An empty authority before an absolute path, so that no path is
        // read as one.
        name = path.starts_with('/') ? "file://" : "file:";
        for (unsigned char c : path) {
            if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7F) {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                name += escaped;
            } else {
                name += static_cast<char>(c);
            }
        }
        name += "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    // The connection is db_'s from here on, so that a failure anywhere
    // below closes it with the half-made Database.
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
    db_.reset(opened);
    if (result != SQLITE_OK) {
        if (!db_)
            throw DatabaseError(path + ": cannot open the database", result);
        fail("opening the database");
    }
    sqlite3_extended_result_codes(handle(), 1);
    sqlite3_busy_timeout(handle(), busyMilliseconds);
    if (use == Use::write) {
        // A connection's last close copies the -wal into the database: not
        // before the file is known to be the history's.
        if (sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
            fail("keeping the close from copying the log");
        execute("PRAGMA foreign_keys = ON");
    }
    // A cache of its own large enough for a long history's index of calls,
    // for an add; a view reads the index in its order and needs no more
    // than SQLite's own 2 MB. Either statement reads the file's schema, so
    // a file that is no database fails here.
    execute(use == Use::write ? "PRAGMA cache_size = -16384" : "PRAGMA cache_size = -2000");
}

void Database::useWriteAheadLog() {
    // WAL: readers never wait for a writer, and a writer killed at any
    // moment leaves the database as the last commit left it. NORMAL makes
    // a commit wait for no disk flush; a commit is still whole or absent.
    //
    // Two adds that make a new history at once each turn it to WAL, and
    // SQLite answers the one whose wait could hold up the other with
    // SQLITE_BUSY at once, without waiting: that one lets go and asks again,
    // as long as it would wait for a writer.
    Statement walMode(*this, "PRAGMA journal_mode = WAL");
    for (int waited = 0;; waited += 10) {
        const int result = sqlite3_step(walMode.statement_.get());
        if (result == SQLITE_ROW)
            break;
        if ((result & 0xFF) != SQLITE_BUSY || waited >= busyMilliseconds_)
            walMode.fail("running");
        sqlite3_reset(walMode.statement_.get());
        sqlite3_sleep(10);
    }
    if (walMode.text(0) != "wal")
        throw DatabaseError(path_ + ": cannot be turned to WAL (its journal mode stays " + std::string(walMode.text(0)) +
                            ")");
    walMode.reset();
    execute("PRAGMA synchronous = NORMAL");
    // The -wal and -shm stay on disk as the last connection closes, with
    // the mode and the owner SQLite gives them, the database's: a reader
    // who may not make files in the history's folder, nor write the
    // -shm, still finds both, and SQLite reads a WAL database so. The -wal
    // is emptied once its pages are copied into the database.
    int persist = 1;
    if (sqlite3_file_control(handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist) != SQLITE_OK)
        fail("keeping the -wal and -shm on disk");
    execute("PRAGMA journal_size_limit = 0");
    if (sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr) != SQLITE_OK)
        fail("letting the close copy the log");
}

void Database::fail(std::string_view doing) const {
    throw DatabaseError(path_ + ": " + std::string(doing) + ": " + sqlite3_errmsg(handle()),
                        sqlite3_extended_errcode(handle()));
}

void Database::execute(std::string_view sql) {
    Statement statement(*this, sql);
    while (statement.step()) {
    }
}

void Database::runScript(std::string_view sql) {
    while (!holdsNoStatement(sql)) {
        sqlite3_stmt* prepared = nullptr;
        const char* tail = nullptr;
        const int result = sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &prepared, &tail);
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(prepared, &sqlite3_finalize);
        const std::string_view one = sql.substr(0, static_cast<std::size_t>(tail - sql.data()));
        if (result != SQLITE_OK)
            fail("preparing `" + statementText(one) + "`");
        int step = SQLITE_ROW;
        while (statement && step == SQLITE_ROW)
            step = sqlite3_step(statement.get());
        if (statement && step != SQLITE_DONE)
            fail("running `" + statementText(one) + "`");
        if (one.empty())
            break;
        sql.remove_prefix(one.size());
    }
}

std::int64_t Database::changes() const { return sqlite3_changes64(handle()); }

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(handle()); }

std::string statementText(std::string_view sql) {
    constexpr std::size_t shown = 60;
    std::string text;
    bool blank = false;
    for (char c : sql) {
        if (isBlank(c)) {
            blank = !text.empty();
            continue;
        }
        if (blank)
            text += ' ';
        blank = false;
        text += c;
    }
    if (text.size() > shown)
        text = text.substr(0, shown) + "...";
    return text;
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

Statement::Statement(Database& db, std::string_view sql) : db_(db), shown_(statementText(sql)) {
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &prepared, &tail);
    statement_.reset(prepared);
    if (result != SQLITE_OK)
        fail("preparing");
    if (!statement_)
        throw DatabaseError(db.path() + ": `" + shown_ + "`: no statement to run");
    if (!holdsNoStatement(sql.substr(static_cast<std::size_t>(tail - sql.data()))))
        throw DatabaseError(db.path() + ": `" + shown_ + "`: a second statement after the first, where one is run at a time");
}

void Statement::fail(std::string_view doing) const { db_.fail(std::string(doing) + " `" + shown_ + "`"); }

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK)
        fail("binding a value to");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        fail("binding a text to");
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob64(statement_.get(), index, bytes.data(), bytes.size(), SQLITE_STATIC) != SQLITE_OK)
        fail("binding bytes to");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(statement_.get(), index) != SQLITE_OK)
        fail("binding a null to");
    return *this;
}

Statement& Statement::bindOptional(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

bool Statement::step() {
    int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    fail("running");
}

void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::string_view Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    return bytes == nullptr ? std::string_view()
                            : std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::string_view Statement::blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_.get(), column));
    return bytes == nullptr ? std::string_view()
                            : std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

Transaction::Transaction(Database& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // The connection closes next; SQLite rolls back what is open.
        }
    }
}

void Transaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

}  // namespace callstats
