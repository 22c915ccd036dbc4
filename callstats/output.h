// The tables callstats writes, in the three formats: aligned text, CSV as
// RFC 4180 has it (a header row, CR LF, quotes where needed), and JSON, one
// object per line. Names come from the board in code page 437 and go out
// as UTF-8, the bytes 0 to 31 and 127 as the glyphs the screen shows them
// by; numbers never depend on the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/report.h"

namespace callstats {

enum class Format { text, csv, json };

// How text goes out: to a terminal (whose locale may not speak UTF-8, when
// every byte outside printable ASCII shows as "?"), whether a CSV name that
// a spreadsheet would take for a formula is kept as it is, and whether CSV
// begins with a UTF-8 byte order mark, by which spreadsheet programs know
// the encoding without being told.
struct Style {
    Format format = Format::text;
    bool terminal = false;
    bool utf8 = true;
    bool raw = false;
    bool bom = false;
};

// A cell: a board's name (code page 437), plain text (ASCII), a whole
// number, a one-decimal figure as the report prints it, or nothing.
struct Cell {
    enum class Kind { name, text, integer, decimal, none };
    Kind kind = Kind::none;
    std::string text;
    std::int64_t integer = 0;

    static Cell name(std::string_view bytes) { return {Kind::name, std::string(bytes), 0}; }
    static Cell plain(std::string_view ascii) { return {Kind::text, std::string(ascii), 0}; }
    static Cell number(std::int64_t n) { return {Kind::integer, {}, n}; }
    // `figure` as laid out, "12.3".
    static Cell decimal(std::string_view figure) { return {Kind::decimal, std::string(figure), 0}; }
    static Cell nothing() { return {}; }
};

struct Table {
    std::vector<std::string> columns;  // the keys: CSV's header, JSON's keys
    std::vector<std::vector<Cell>> rows;
};

// The name as UTF-8 (or "?" for each byte a terminal without UTF-8 cannot
// show).
std::string nameText(std::string_view cp437, const Style& style);

// UTF-8 text (a file callstats wrote, a line an operator kept) as the
// screen shows it: its characters as they are, and every byte that begins
// none, a control byte and a C1 control as a name's byte is shown.
std::string shownUtf8(std::string_view utf8, const Style& style);

void writeTable(host::ReportOutput& out, const Table& table, const Style& style);

// A single-precision total of seconds as hours, rounded to one decimal as
// the report rounds it.
std::string hoursFigure(float seconds);
// The same for an exact total.
std::string hoursFigure(double seconds);

// A value with `decimals` digits after the point, whatever the locale:
// "12.50".
std::string fixedText(double value, int decimals);

// A name with the blanks at both its ends taken off.
std::string trimmed(std::string_view text);

// 1234567 as "1,234,567", for the texts people read.
std::string grouped(std::int64_t n);
// "1 call", "2 calls": the count grouped, and the word for one or for more.
std::string counted(std::int64_t n, std::string_view one, std::string_view more);
// "record 6", "records 6-9": a run of records from `first` to `last`.
std::string recordsText(std::int64_t first, std::int64_t last);

}  // namespace callstats
