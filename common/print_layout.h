// Print lists and the targets they go to: the screen, the printer and text
// files. The layout rules (width checks, number layout, column tab, print
// templates, the line end after column 80) are the same for every target;
// only the width, what moves the column and the bytes of a line end differ.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// A value printed through the print list's current template: a text, or a
// number that keeps its kind. Written out, Field(x), so that a text item is
// never taken for one.
struct Field {
    template <class Value>
        requires std::is_constructible_v<FieldValue, Value>
    explicit Field(Value&& v) : value(std::forward<Value>(v)) {}
    FieldValue value;
};

// One item of a print list. Numbers keep their kind: a 16-bit integer, a
// single or a double each have their own layout, so a plain int, which
// would fit none of them without narrowing, is refused at compile time.
class PrintItem {
public:
    using Kind = std::variant<std::string_view, std::int16_t, float, double, Tab, Using, Field>;

    template <class Item>
        requires std::is_constructible_v<Kind, Item>
    PrintItem(Item&& item) : item_(std::forward<Item>(item)) {}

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
    // print({text}, ending), for the lines a pass shows for every call: a
    // text that fits the screen line goes to the target as it is.
    void printText(std::string_view text, LineEnd ending = LineEnd::end);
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
    // A target whose output nobody will see: print lists and texts are
    // dropped before they are laid out and line ends before they are sent,
    // so that nothing reaches it and a run for its figures alone spends
    // nothing on a screen.
    void discardEverything() { discarding_ = true; }
    bool discarding() const { return discarding_; }

private:
    class Line;
    class List;
    bool printPlainLine(std::initializer_list<PrintItem> items, LineEnd ending);
    void sendWholeLine(std::string_view bytes, int column, LineEnd ending);
    int width_;
    bool everyByteMoves_;
    bool discarding_ = false;
    int column_ = 0;
    // The bytes of the print list under way, in room kept from one list to
    // the next.
    std::string pending_;
};

}  // namespace suite
