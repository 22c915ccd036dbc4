// Tables as text, CSV and JSON.
#include "callstats/output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/cp437.h"
#include "common/number_text.h"

namespace callstats {

namespace {

// A text's width on a terminal: one column for each character.
std::size_t columnsOf(std::string_view utf8) {
    // In UTF-8 the bytes that continue a character have the form 10xxxxxx, so counting the bytes
    // that do not match it counts characters: É is 0xC3 0x89, two bytes, and counts as one column.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string trimmedFigure(const std::string& text) {
    // An all-blank text gives npos, which substr would answer with an exception, so it becomes the
    // empty string first.
    std::size_t from = text.find_first_not_of(' ');
    return from == std::string::npos ? std::string() : text.substr(from);
}

// A spreadsheet takes a cell that begins so for a formula: a quote before
// it keeps it text.
bool looksLikeFormula(std::string_view text) {
    // The test for empty comes first because text[0] may not be read from an empty view.
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                             text[0] == '\r');
}

// Text and CSV take all their cells from here, JSON its names and plain texts. Only a name is
// converted from code page 437; an empty cell gives an empty string.
std::string cellText(const Cell& cell, const Style& style) {
    switch (cell.kind) {
    case Cell::Kind::name: return nameText(cell.text, style);
    case Cell::Kind::text:
    case Cell::Kind::decimal: return cell.text;
    case Cell::Kind::integer: return std::to_string(cell.integer);
    case Cell::Kind::none: return {};
    }
    return {};
}

// The length of the UTF-8 character that `text` begins with, when it is
// one a screen shows as itself; 0 when it begins with a byte below 0x80, a
// byte that begins no character, or a character cut short, overlong, past
// U+10FFFF, a surrogate or a C1 control (U+0080 to U+009F, which some
// terminals obey as they obey ESC).
std::size_t shownCharacter(std::string_view text) {
    // The text may not be empty; shownUtf8 calls this only while bytes remain.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code = 0, least = 0;
    // The lead byte fixes the length, the first bits of the code and the smallest code that needs
    // that length. 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 onwards would pass
    // U+10FFFF, so the ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Six more bits for each following byte: 0xC3 0x89 starts as 0x03 and becomes 0x03 << 6 |
        // 0x09 = 0xC9, É.
        code = code << 6 | (next & 0x3F);
    }
    // The lead byte alone cannot rule these out: 0xE0 0x80 0x80 gives 0, below its least of 0x800,
    // and 0xF4 0x90 0x80 0x80 gives 0x110000, past the last code.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F)
        return 0;
    return length;
}

// A decimal is stored as text but lines up as a number, by its last digit.
bool alignsRight(const Cell& cell) { return cell.kind == Cell::Kind::integer || cell.kind == Cell::Kind::decimal; }

// Two passes: every cell is made into text first, since a column's width is known only after its
// last row, and only then is anything written.
void writeText(host::ReportOutput& out, const Table& table, const Style& style) {
    std::vector<std::size_t> widths;
    // Bytes are never fewer than columns, so the padding subtracted from this width in put cannot
    // fall below zero.
    for (const std::string& column : table.columns)
        widths.push_back(column.size());
    std::vector<std::vector<std::string>> texts;
    for (const auto& row : table.rows) {
        std::vector<std::string> line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line.push_back(cellText(row[i], style));
            // A row may not have more cells than the table has columns, as widths has one entry
            // for each column.
            widths[i] = std::max(widths[i], columnsOf(line.back()));
        }
        texts.push_back(std::move(line));
    }
    // The header comes with no cells, and is therefore aligned left even above a column of
    // numbers.
    auto put = [&](const std::vector<std::string>& line, const std::vector<Cell>* cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            std::size_t pad = widths[i] - columnsOf(line[i]);
            bool right = cells != nullptr && alignsRight((*cells)[i]);
            if (i > 0)
                text += "  ";
            if (right)
                text.append(pad, ' ');
            text += line[i];
            if (!right && i + 1 < line.size())
                text.append(pad, ' ');
        }
        // Empty cells at the end of a row still leave the gaps and padding before them; they are
        // taken off so that no line ends in blanks.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out.write(text);
        out.write("\n");
    };
    put(table.columns, nullptr);
    for (std::size_t r = 0; r < texts.size(); ++r)
        put(texts[r], &table.rows[r]);
}

// Quoted only where it holds a comma, a quote or a line end, its quotes
// doubled.
std::string csvField(std::string text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // A field such as A "B" C becomes "A ""B"" C"; a reader takes each doubled quote for one.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void writeCsv(host::ReportOutput& out, const Table& table, const Style& style) {
    // The mark tells a spreadsheet program opening a file its encoding; a
    // terminal would show it, or in the C locale take its bytes for others.
    if (style.bom && !style.terminal)
        out.write("\xEF\xBB\xBF");
    std::string line;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0)
            line += ',';
        line += csvField(table.columns[i]);
    }
    // The header goes out even when the table has no rows.
    out.write(line + "\r\n");
    for (const auto& row : table.rows) {
        line.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string text = cellText(row[i], style);
            // Only names are marked, so a negative number stays a number. The mark goes in before
            // csvField, and so inside any quotes: =A,B is written as "'=A,B".
            if (row[i].kind == Cell::Kind::name && !style.raw && looksLikeFormula(text))
                text.insert(0, 1, '\'');
            if (i > 0)
                line += ',';
            line += csvField(std::move(text));
        }
        out.write(line + "\r\n");
    }
}

void writeJson(host::ReportOutput& out, const Table& table, const Style& style) {
    for (const auto& row : table.rows) {
        // The ordered object keeps its keys in the order they are added, that of the columns; the
        // plain json type would sort them.
        nlohmann::ordered_json object;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Cell& cell = row[i];
            const std::string& key = table.columns[i];
            switch (cell.kind) {
            case Cell::Kind::name:
            case Cell::Kind::text: object[key] = cellText(cell, style); break;
            case Cell::Kind::integer: object[key] = cell.integer; break;
            // A figure such as "12.3" goes out as a JSON number, not as a string.
            case Cell::Kind::decimal: object[key] = std::strtod(cell.text.c_str(), nullptr); break;
            case Cell::Kind::none: object[key] = nullptr; break;
            }
        }
        // The -1 keeps each object on one line. With the replace handler, bytes that are not UTF-8
        // become U+FFFD, where the default handler would throw.
        out.write(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        out.write("\n");
    }
}

}  // namespace

std::string nameText(std::string_view cp437, const Style& style) {
    // Only a terminal is held to its locale; a file or a pipe gets UTF-8 whatever the locale says.
    if (style.terminal && !style.utf8)
        return suite::terminalSafeText(cp437, false);
    std::string text;
    for (char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        std::string_view glyph = suite::cp437Glyph(byte);
        // An empty glyph means that the byte stands for itself.
        if (glyph.empty())
            text += c;
        else
            text += glyph;
    }
    return text;
}

std::string shownUtf8(std::string_view utf8, const Style& style) {
    std::string text;
    while (!utf8.empty()) {
        const std::size_t length = shownCharacter(utf8);
        if (length == 0) {
            // Just one byte is taken, so reading resumes at the very next one and a broken
            // character cannot swallow a good one after it. Plain ASCII comes this way too, as
            // shownCharacter gives 0 for it.
            text += nameText(utf8.substr(0, 1), style);
            utf8.remove_prefix(1);
        } else {
            // A terminal that speaks no UTF-8 shows "?" for it, as for a name.
            text += style.terminal && !style.utf8 ? std::string_view("?") : utf8.substr(0, length);
            utf8.remove_prefix(length);
        }
    }
    return text;
}

void writeTable(host::ReportOutput& out, const Table& table, const Style& style) {
    switch (style.format) {
    case Format::text: writeText(out, table, style); break;
    case Format::csv: writeCsv(out, table, style); break;
    case Format::json: writeJson(out, table, style); break;
    }
}

std::string hoursFigure(float seconds) {
    // The division stays in single precision, like the total it is given; the overload for double
    // does not round to it.
    return trimmedFigure(suite::numberFieldText(seconds / 3600.0f, 12, 1));
}

std::string hoursFigure(double seconds) {
    return trimmedFigure(suite::numberFieldText(seconds / 3600, 15, 1));
}

std::string fixedText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // For "  TOM " the first letter is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters are
    // kept.
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits still to come are a multiple of three: in 1234567 before
        // the 2 (six left) and the 5 (three left). The test of i keeps 123456 from starting with
        // one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    // The sign is added last, so that it is not counted as a digit: -123456 gives "-123,456".
    if (n < 0)
        text.insert(text.begin(), '-');
    return text;
}

std::string counted(std::int64_t n, std::string_view one, std::string_view more) {
    std::string text = grouped(n);
    text += ' ';
    // Only 1 takes the singular; 0 takes the plural, as in "0 calls".
    text += n == 1 ? one : more;
    return text;
}

std::string recordsText(std::int64_t first, std::int64_t last) {
    if (first == last)
        return "record " + grouped(first);
    std::string text = "records " + grouped(first);
    text += '-';
    text += grouped(last);
    return text;
}

}  // namespace callstats
