// The parts callstats html makes its page of. Each takes plain UTF-8 text
// (a board's name already converted from code page 437, a title as typed)
// and escapes it where it puts it in the page, in an element or an
// attribute alike; what a part makes is markup (Html), which only another
// part takes, as it is. So no text reaches the page unescaped, and none
// escaped twice.
//
// The charts are inline SVG laid out in CSS pixels, never scaled: their
// text is drawn at its own size on a phone as on a wide screen. Across,
// each chart places its marks in percentages of its width; the bars are a
// path in a nested SVG stretched to the plot, so a chart of hundreds of
// bars stays one element.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace callstats::page {

// Markup made by a part.
struct Html {
    std::string markup;
    Html& operator+=(const Html& more) {
        markup += more.markup;
        return *this;
    }
};

// Text for the page, in an element or an attribute: & < > " ' as their
// entities, and every byte that is not part of a UTF-8 character, and every
// control character but the line end, as U+FFFD, so that nothing a name
// holds ends an element, opens one, or reaches the reader as a control.
std::string escaped(std::string_view text);

// The two inks a chart draws its marks in.
enum class Ink { first, second };

struct Bar {
    std::string label;
    double value = 0;
    std::string shown;  // the value as written beside a row's bar
};

// Bars from left to right over a value axis of a few round ticks. The
// labels under the axis are those of the bars `labelled` names (every bar
// when it is empty), each centred under its bar when every bar is
// labelled, else from its bar's left edge, as a time axis reads. Where the
// page is narrow and the labels would crowd, every other one drops to a
// second line.
struct ColumnChart {
    std::string title;
    std::string description;  // for a screen reader, beside the table
    std::string unit;         // of the values: "calls"
    std::vector<Bar> bars;
    std::vector<std::size_t> labelled;
    bool whole = true;  // whole numbers: the ticks too
    Ink ink = Ink::first;
};
Html columnChart(const ColumnChart& chart);

// Bars from the top down, each under its label, with its value written at
// the right: for names of any length on any width.
struct RowChart {
    std::string title;
    std::string description;
    std::string unit;
    std::vector<Bar> bars;
    bool whole = true;
};
Html rowChart(const RowChart& chart);

// The calls of each weekday (a row) by the hour (a column), each cell the
// darker the more calls it holds.
struct HeatChart {
    std::string title;
    std::string description;
    std::array<std::string, 7> rows;
    std::array<std::string, 24> columns;
    std::array<std::array<double, 24>, 7> values{};
};
Html heatChart(const HeatChart& chart);

struct Column {
    std::string heading;
    bool name = false;  // left-aligned text
};
// A table of figures in a box of its own that scrolls when the table is
// wider than the page; folded under `folded` when that is not empty.
struct Table {
    std::string id;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    std::string folded;
};
Html table(const Table& table);

// A chart and its table, kept together on paper.
Html together(const Html& chart, const Html& table);

Html section(std::string_view id, std::string_view heading, const Html& body);
Html paragraph(std::string_view text, std::string_view id = {});

// A figure of the glance: what it is, its value as a machine reads it and
// as it is shown, a line on it, and its change against the days before.
struct Figure {
    std::string id;
    std::string label;
    std::string value;
    std::string shown;
    std::string detail;
    std::string change;
};
Html glance(const std::vector<Figure>& figures);

// The page's head and first lines: its title (the browser's), its heading,
// the line under it, and the moment it was made (ISO 8601, and as shown)
// with what made it.
struct Head {
    std::string title;
    std::string heading;
    std::string subtitle;
    std::string made;
    std::string madeShown;
    std::string generator;
};
Html pageStart(const Head& head);
Html pageEnd();

}  // namespace callstats::page
