// A small RAII face over SQLite's C interface: a connection, prepared
// statements and a transaction that rolls back unless committed. Every
// failure is a DatabaseError with the database's path, what was being run
// (the statement, shortened) and SQLite's own message. SQLite opens the
// files under the path it is given as it likes: callstats looks at them
// first (history_file.h) and turns them to WAL only once they are known
// to be the history.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace callstats {

struct DatabaseError : std::runtime_error {
    explicit DatabaseError(const std::string& what, int code = 0) : std::runtime_error(what), result(code) {}
    // SQLite's extended result code; 0 for a refusal of callstats' own.
    int result = 0;
    // SQLite found the file damaged, or no database at all.
    bool damaged() const;
};

class Database {
public:
    // `fileAlone`: to read the database file as it stands, without the
    // -wal beside it (SQLite's immutable open: no lock, no -shm).
    enum class Use { read, write, fileAlone };
    // Opens the database at `path` (created when written and missing),
    // waiting up to `busyMilliseconds` for another writer. Its journal mode
    // is left as the file has it, and a connection to write checkpoints
    // nothing as it closes until useWriteAheadLog says the file is the
    // history's. On any failure the connection is closed again.
    Database(const std::string& path, Use use, int busyMilliseconds);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // For a connection to write, once the file is known to be the history
    // or to be empty: WAL, commits that wait for no disk flush, and a -wal
    // and -shm that stay on disk (the -wal emptied) as the connection
    // closes, so that a user who may only read the history and its folder
    // can still open it to read.
    void useWriteAheadLog();

    // One statement, run to its end; SQL text that holds a second is refused.
    void execute(std::string_view sql);
    // Statements of the program's own (the schema), run in turn.
    void runScript(std::string_view sql);
    std::int64_t changes() const;
    std::int64_t lastInsertId() const;
    sqlite3* handle() const { return db_.get(); }
    const std::string& path() const { return path_; }
    [[noreturn]] void fail(std::string_view doing) const;

private:
    struct Closer {
        void operator()(sqlite3* db) const noexcept;
    };
    std::unique_ptr<sqlite3, Closer> db_;
    std::string path_;
    int busyMilliseconds_ = 0;
};

// A statement's SQL as an error names it: its blanks and line ends run
// together, cut to its first 60 characters.
std::string statementText(std::string_view sql);

class Statement {
public:
    // One statement: SQL text that holds more than blanks, comments and
    // semicolons after it is refused.
    Statement(Database& db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as SQLite's do. A text or bytes bound are
    // not copied: they must stay as they are until the statement is reset.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    Statement& bindOptional(int index, const std::optional<std::string>& text);
    // True while a row is there.
    bool step();
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string_view text(int column) const;
    std::string_view blob(int column) const;

private:
    friend class Database;  // its turn to WAL steps the statement again while busy
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    [[noreturn]] void fail(std::string_view doing) const;

    Database& db_;
    std::string shown_;  // statementText of its SQL
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// BEGIN IMMEDIATE: the write lock at once, so that two writers wait for
// each other instead of failing half-way; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

}  // namespace callstats
