// Print lists and the targets they go to: the screen, the printer and text
// files. The layout rules (width checks, number layout, column tab, print
// templates, the line end after column 80) are the same for every target;
// only the width, what moves the column and the bytes of a line end differ.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace suite {

// Column tab to a 1-based column.
struct Tab {
    int column;
};

// The print template for the template items that follow it in a print list.
struct Using {
    std::string_view text;
};

using FieldValue = std::variant<std::string_view, std::int16_t, float, double>;

// A value printed through the print list's current template.
struct Field {
    Field(std::string_view text) : value(text) {}
    Field(const char* text) : value(std::string_view(text)) {}
    Field(const std::string& text) : value(std::string_view(text)) {}
    Field(std::int16_t n) : value(n) {}
    Field(float x) : value(x) {}
    Field(double x) : value(x) {}
    FieldValue value;
};

// One item of a print list. Numbers keep their kind: a 16-bit integer, a
// single or a double each have their own layout, so a plain int is refused
// at compile time.
class PrintItem {
public:
    PrintItem(std::string_view text) : item_(text) {}
    PrintItem(const char* text) : item_(std::string_view(text)) {}
    PrintItem(const std::string& text) : item_(std::string_view(text)) {}
    PrintItem(std::int16_t n) : item_(n) {}
    PrintItem(float x) : item_(x) {}
    PrintItem(double x) : item_(x) {}
    PrintItem(Tab tab) : item_(tab) {}
    PrintItem(Using use) : item_(use) {}
    PrintItem(Field field) : item_(field) {}

    using Kind = std::variant<std::string_view, std::int16_t, float, double, Tab, Using, Field>;
    const Kind& kind() const { return item_; }

private:
    Kind item_;
};

enum class LineEnd { end, keepOpen };

class PrintTarget {
public:
    virtual ~PrintTarget() = default;

    // Prints the items in order; ends the line after the last one unless
    // it keeps the line open.
    void print(std::initializer_list<PrintItem> items, LineEnd ending = LineEnd::end);
    // The target's line end; the column is 0 afterwards.
    void endLine();
    int column() const { return column_; }

protected:
    // width 0: unlimited (a text file). everyByteMoves: the screen's cursor
    // moves for every byte; the printer's and a file's column only for
    // bytes of code 32 and above.
    PrintTarget(int width, bool everyByteMoves) : width_(width), everyByteMoves_(everyByteMoves) {}

    virtual void sendText(std::string_view bytes) = 0;
    virtual void sendLineEnd() = 0;
    // Called before a print list or a line end goes out, before anything
    // of it counts as printed: a failure here leaves the target as it was.
    virtual void beforeOutput() {}

    // After output that bypassed the print list (an echoed answer).
    void setColumn(int column) { column_ = column; }

private:
    class Line;
    int width_;
    bool everyByteMoves_;
    int column_ = 0;
};

}  // namespace suite
