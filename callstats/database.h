// A small RAII face over SQLite's C interface: a connection, prepared
// statements and a transaction that rolls back unless committed. Every
// failure is a DatabaseError with SQLite's own message.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace callstats {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Database {
public:
    enum class Use { read, write };
    // Opens the database at `path` (created when written and missing), in
    // WAL mode, waiting up to `busyMilliseconds` for another writer.
    Database(const std::string& path, Use use, int busyMilliseconds);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(std::string_view sql);
    // The program's own text of several statements, run in turn.
    void runScript(std::string_view sql) { execute(sql); }
    std::int64_t changes() const;
    std::int64_t lastInsertId() const;
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void fail(std::string_view doing) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

class Statement {
public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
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
    Database& db_;
    sqlite3_stmt* statement_ = nullptr;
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
