// The page's parts: text escaped where it is put, the charts laid out.
#include "callstats/html_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "callstats/output.h"

namespace callstats::page {

namespace {

// U+FFFD in its three UTF-8 bytes, which escaped writes in place of whatever it will not pass on.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the UTF-8 character that starts at `at`, 0 when the bytes
// there are none (a stray byte, a character cut short, one written long,
// a surrogate, past U+10FFFF); its code point in `code`.
std::size_t characterAt(std::string_view text, std::size_t at, char32_t& code) {
    // Plain char may be signed, and a byte from 0x80 up would then compare as negative and match
    // no range below.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 are left out because they could only start an ASCII character written long.
    // They reach the last branch, as do stray continuation bytes and ASCII itself, which escaped
    // deals with before it calls here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        // The smallest code point that needs this many bytes. The check at the end uses it to
        // refuse long forms: E0 80 AF decodes to 0x2F, which is below the 0x800 of three bytes.
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop reads on, so a character cut off by the end of the text is refused
    // without reading past it.
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds its low six bits: C3 89 gives 3, then 3 << 6 | 9 = 0xC9.
        code = code << 6 | (next & 0x3F);
    }
    // The ranges of the lead byte are not enough: ED can still lead to a surrogate, and F4 to a
    // value past 0x10FFFF. After a return of 0, `code` may hold a partial or refused value, so
    // callers must look at the length first.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A figure for the SVG's own numbers: at most two decimals, no zeros at
// the end.
std::string number(double value) {
    // With two decimals written, the zeros stripped end at the point at the latest: 150.00 becomes
    // "150." and then "150", not "15".
    std::string text = fixedText(value, 2);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    // A tiny negative value rounds to -0.00, which the stripping turns into "-0".
    if (text == "-0")
        text = "0";
    return text;
}

// Takes a fraction of the whole, not a percentage: 0.5 gives "50%", and the middle of the first of
// 24 columns, 0.5 / 24, gives "2.08%".
std::string percent(double fraction) { return number(fraction * 100) + "%"; }

// The names are those of the fill rules in the style below, so a change here needs one there.
std::string_view inkClass(Ink ink) { return ink == Ink::first ? "bar" : "alt"; }

// A value axis: from 0 to `top` in `step`s, each a round number (1, 2 or
// 5 times a power of ten), some three to five of them over the largest
// value.
struct Ticks {
    // The defaults are the axis of a chart without values, with ticks at 0 and 1. As `top` and
    // `count` are not zero, the charts can divide by them unchecked.
    double step = 1;
    double top = 1;
    int count = 1;  // steps
};

Ticks ticksFor(double largest, bool whole) {
    Ticks t;
    // Written as a negation so that NaN too takes the default axis; zero must not reach the
    // logarithm.
    if (!(largest > 0))
        return t;
    // Aims at four steps and rounds the step up to a round number. For 1234 the rough step is
    // 308.5 and the magnitude 100; 100 and 200 are too small, so the step is 500, the count 3 and
    // the top 1500.
    const double rough = largest / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    // The 10 is there for a rough step above five magnitudes: 23 gives 5.75, which needs a step of
    // 10.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        t.step = m * magnitude;
        if (t.step >= rough)
            break;
    }
    // Keeps fractions off an axis of counts: a largest value of 1 gives a step of 0.5, which
    // becomes 1, and a step that rounds to 0 is lifted to 1 as well.
    if (whole)
        t.step = std::max(1.0, std::round(t.step));
    // The small allowance keeps a quotient that floating point left a hair above a whole number,
    // such as 4.0000000001, from adding an empty step at the top.
    t.count = std::max(1, static_cast<int>(std::ceil(largest / t.step - 1e-9)));
    t.top = t.step * t.count;
    return t;
}

// A tick's figure, short enough for the axis's margin, every tick of an
// axis in the unit its top calls for: 12,500 as "12.5k", 3,000,000 as "3M".
std::string tickText(double value, double top) {
    // The unit follows the top, not the value, so an axis to 1,500,000 reads 0.5M, 1M, 1.5M. Below
    // 10,000 figures are written out, as in "1,500".
    const auto [unit, suffix] = top >= 1e6 ? std::pair{1e6, "M"} : top >= 1e4 ? std::pair{1e3, "k"} : std::pair{1.0, ""};
    const double v = value / unit;
    std::string text;
    // A tick is a step times a count and may miss a whole number by a rounding error, so nearness
    // decides, not equality.
    if (std::abs(v - std::round(v)) < 1e-9) {
        text = grouped(static_cast<std::int64_t>(std::llround(v)));
    } else {
        text = fixedText(v, 3);
        while (text.back() == '0')
            text.pop_back();
    }
    // Zero goes without a suffix: "0", not "0k".
    return text == "0" ? text : text + suffix;
}

// An element holding text: its name, its attributes as given (markup), the
// text escaped.
std::string element(std::string_view name, std::string_view attributes, std::string_view text) {
    // Only `text` is escaped here. The name and the attributes go in as they are, so text from
    // outside that belongs in an attribute has to come through attribute() first.
    std::string e = "<";
    e += name;
    e += attributes;
    e += '>';
    e += escaped(text);
    e += "</";
    e += name;
    e += '>';
    return e;
}

// The leading space is part of the result, because element() joins name and attributes without
// one; this also lets several attributes be strung together. Escaping turns a double quote into an
// entity, so the value cannot end its own quotes.
std::string attribute(std::string_view name, std::string_view text) {
    return " " + std::string(name) + "=\"" + escaped(text) + "\"";
}

// The chart's start, as a screen reader takes it: an image named by its
// title, described by its description; the table that follows holds its
// figures.
std::string chartStart(std::string_view classes, double height, std::string_view title, std::string_view description) {
    // The svg element is left open: the chart adds its body after this, and figure() writes the
    // closing tag. `classes` is not escaped and takes only fixed names. No width is given, since
    // the style sets it.
    return "<svg class=\"chart" + (classes.empty() ? "" : " " + std::string(classes)) + "\" height=\"" +
           number(height) + "\" role=\"img\">" +
           element("title", "", title) + element("desc", "", description);
}

// Expects a chart that is still open, as chartStart begins it, and closes it here.
std::string figure(std::string_view caption, const std::string& svg) {
    return "<figure>" + element("figcaption", "", caption) + svg + "</svg></figure>\n";
}

// The labels under a plot, as ColumnChart and HeatChart place them.
struct AxisLabel {
    std::string text;
    double at = 0;  // a fraction of the plot's width
};
// About the width of a character of the charts' 13 pixels (digits are the
// widest), and of the plot on a screen 400 pixels wide.
constexpr double characterWidth = 8.4;
// What the style leaves of 400 pixels: 16 go to the body's side padding (twice 0.5em of 16) and
// 54.6 to the chart's (4.2em of 13), which leaves about 329.
constexpr double narrowPlot = 329;

// Reports through `staggered` whether the labels crowd, as the caller has to put that class on the
// enclosing svg. Each label is reckoned as wide as the longest plus 6 pixels: 24 labels of two
// characters need 24 * 22.8 = 547 and are staggered, 7 of three need 7 * 31.2 = 218 and are not.
// Lengths are in bytes, so text beyond ASCII counts as wider than it is.
std::string axisLabels(const std::vector<AxisLabel>& labels, double y, std::string_view anchor, bool& staggered) {
    std::size_t longest = 0;
    for (const AxisLabel& l : labels)
        longest = std::max(longest, l.text.size());
    // On a narrow page, labels that would touch take two lines.
    staggered = static_cast<double>(labels.size()) * (static_cast<double>(longest) * characterWidth + 6) > narrowPlot;
    std::string svg = "<g text-anchor=\"" + std::string(anchor) + "\">";
    // Only marks the labels at odd places. The shift itself is a rule of the style for narrow
    // pages, so on a wide page the same markup shows one line.
    for (std::size_t i = 0; i < labels.size(); ++i)
        svg += element("text",
                       std::string(staggered && i % 2 == 1 ? " class=\"lo\"" : "") + " x=\"" +
                           percent(labels[i].at) + "\" y=\"" + number(y) + "\"",
                       labels[i].text);
    return svg + "</g>";
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop has no step of its own: each branch moves `at` past what it has consumed, by at
    // least one byte, so it ends on any input.
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // Tab and carriage return count as controls here too and are replaced; the line
                // feed alone passes.
                if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
                    out += replacement;
                else
                    out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = characterAt(text, at, code);
        // A bad byte is replaced alone and reading resumes at the next one, so a surrogate's ED A0
        // 80 gives three marks and "(" after a lone C3 survives. The controls from U+0080 to
        // U+009F are well formed, so they are skipped whole and give one mark.
        if (length == 0 || (code >= 0x80 && code <= 0x9F)) {
            out += replacement;
            at += length == 0 ? 1 : length;
        } else {
            out += text.substr(at, length);
            at += length;
        }
    }
    return out;
}

Html columnChart(const ColumnChart& chart) {
    // In pixels from the top of the svg: the plot runs from 22 to 172, the labels stand at 189 and
    // the svg ends at 196. The second line of staggered labels is not counted; the style adds
    // padding for it.
    constexpr double plotTop = 22, plotHeight = 150, plotBottom = plotTop + plotHeight;
    constexpr double labelLine = plotBottom + 17, height = plotBottom + 24;
    // Starting at 0 makes an empty chart, or one without a positive value, take the default axis
    // of ticksFor.
    double largest = 0;
    for (const Bar& b : chart.bars)
        largest = std::max(largest, b.value);
    const Ticks ticks = ticksFor(largest, chart.whole);
    const std::size_t n = chart.bars.size();

    std::string body = element("text", " class=\"unit\" x=\"0\" y=\"12\"", chart.unit);
    std::string grid = "<g class=\"grid\">", tickLabels = "<g text-anchor=\"end\">";
    // Runs up to and including `count`, so both ends of the axis get a line: with three steps they
    // lie at 172, 122, 72 and 22.
    for (int k = 0; k <= ticks.count; ++k) {
        const double y = plotBottom - plotHeight * k / ticks.count;
        grid += "<line" + std::string(k == 0 ? " class=\"axis\"" : "") + " x1=\"0\" x2=\"100%\" y1=\"" + number(y) +
                "\" y2=\"" + number(y) + "\"/>";
        // Six pixels left of the plot, in the padding the style keeps there. The 4 pixels lower
        // the baseline so that the figure stands level with its line.
        tickLabels += element("text", " x=\"-6\" y=\"" + number(y + 4) + "\"", tickText(ticks.step * k, ticks.top));
    }
    body += grid + "</g>" + tickLabels + "</g>";

    // All bars go into this one path, with one unit across per bar and pixels downwards. Bar i
    // covers i + 0.1 to i + 0.9, which leaves a gap of 0.2 between neighbours.
    std::string path;
    for (std::size_t i = 0; i < n; ++i) {
        // Divided by the axis's top, not the largest value, so that bars agree with the grid: 23
        // on an axis to 30 is 115 pixels high and starts 35 below the plot's top. A negative value
        // counts as zero and draws nothing.
        const double h = plotHeight * std::max(0.0, chart.bars[i].value) / ticks.top;
        if (h <= 0)
            continue;
        path += 'M';
        path += number(static_cast<double>(i) + 0.1);
        path += ' ';
        path += number(plotHeight - h);
        path += "h.8v";
        path += number(h);
        path += "h-.8z";
    }
    // With preserveAspectRatio "none" the units across stretch to the plot's width, while a unit
    // down stays a pixel. An empty chart still gets a width of 1, since a viewBox of zero width
    // would turn off drawing.
    body += "<svg y=\"" + number(plotTop) + "\" width=\"100%\" height=\"" + number(plotHeight) + "\" viewBox=\"0 0 " +
            std::to_string(std::max<std::size_t>(n, 1)) + " " + number(plotHeight) +
            "\" preserveAspectRatio=\"none\"><path class=\"" + std::string(inkClass(chart.ink)) + "\" d=\"" + path +
            "\"/></svg>";

    const bool every = chart.labelled.empty();
    std::vector<AxisLabel> labels;
    const double width = static_cast<double>(std::max<std::size_t>(n, 1));
    for (std::size_t k = 0; k < (every ? n : chart.labelled.size()); ++k) {
        const std::size_t i = every ? k : chart.labelled[k];
        // An index in `labelled` past the last bar is passed over. In a chart of four bars, bar 1
        // is labelled at 37.5% when every bar has a label, else at 25%, its slot's left edge.
        if (i < n)
            labels.push_back({chart.bars[i].label, (static_cast<double>(i) + (every ? 0.5 : 0)) / width});
    }
    // The labels have to be made before chartStart is called, because only then is it known
    // whether the svg needs the class "stagger".
    bool staggered = false;
    body += axisLabels(labels, labelLine, every ? "middle" : "start", staggered);
    return {figure(chart.title, chartStart(staggered ? "stagger" : "", height, chart.title, chart.description) + body)};
}

Html rowChart(const RowChart& chart) {
    // In each row of 34 pixels the text has its baseline at 14 and the bar runs from 19 to 29.
    constexpr double plotTop = 22, rowHeight = 34;
    double largest = 0;
    for (const Bar& b : chart.bars)
        largest = std::max(largest, b.value);
    const Ticks ticks = ticksFor(largest, chart.whole);
    const std::size_t n = chart.bars.size();
    // A chart without bars keeps the height of one row, so the plot's viewBox does not shrink to
    // nothing.
    const double plotHeight = rowHeight * static_cast<double>(std::max<std::size_t>(n, 1));
    const double height = plotTop + plotHeight + 4;

    std::string grid = "<g class=\"grid\">", tickLabels;
    for (int k = 0; k <= ticks.count; ++k) {
        const std::string x = percent(static_cast<double>(k) / ticks.count);
        grid += "<line" + std::string(k == 0 ? " class=\"axis\"" : "") + " x1=\"" + x + "\" x2=\"" + x +
                "\" y1=\"17\" y2=\"" + number(plotTop + plotHeight) + "\"/>";
        std::string text = tickText(ticks.step * k, ticks.top);
        // Only the last tick carries the unit: a largest value of 5.1 hours gives steps of 2 and
        // an axis that ends in "6 hours".
        if (k == ticks.count)
            text += " " + chart.unit;
        // This chart has no side padding, so the outer figures are anchored inwards to stay within
        // its edges.
        const std::string_view anchor = k == 0 ? "start" : k == ticks.count ? "end" : "middle";
        tickLabels += element("text", " x=\"" + x + "\" y=\"12\" text-anchor=\"" + std::string(anchor) + "\"", text);
    }
    std::string body = grid + "</g>" + tickLabels;

    std::string path, labels;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = rowHeight * static_cast<double>(i);
        const std::string baseline = number(plotTop + y + 14);
        labels += element("text", " x=\"4\" y=\"" + baseline + "\"", chart.bars[i].label);
        labels += element("text", " x=\"100%\" y=\"" + baseline + "\" text-anchor=\"end\"", chart.bars[i].shown);
        const double w = std::max(0.0, chart.bars[i].value);
        // The width is in the units of the values, as the viewBox below is `top` wide. It has to
        // be positive because the path goes back by writing a minus sign in front of the same
        // figure.
        if (w > 0) {
            path += "M0 ";
            path += number(y + 19);
            path += 'h';
            path += number(w);
            path += "v10h-";
            path += number(w);
            path += 'z';
        }
    }
    // The texts stay outside the nested svg, which would stretch them along with the bars. That is
    // why their baselines include plotTop and the bars' places do not.
    body += "<svg y=\"" + number(plotTop) + "\" width=\"100%\" height=\"" + number(plotHeight) + "\" viewBox=\"0 0 " +
            number(ticks.top) + " " + number(plotHeight) + "\" preserveAspectRatio=\"none\"><path class=\"bar\" d=\"" +
            path + "\"/></svg>" + labels;
    return {figure(chart.title, chartStart("rows", height, chart.title, chart.description) + body)};
}

Html heatChart(const HeatChart& chart) {
    constexpr double plotTop = 4, rowHeight = 22, plotHeight = 7 * rowHeight;
    constexpr double labelLine = plotTop + plotHeight + 17, height = plotTop + plotHeight + 24;
    double largest = 0;
    for (const auto& row : chart.values)
        for (double v : row)
            largest = std::max(largest, v);

    std::string body = "<g text-anchor=\"end\">";
    for (std::size_t d = 0; d < chart.rows.size(); ++d)
        body += element("text", " x=\"-6\" y=\"" + number(plotTop + rowHeight * static_cast<double>(d) + 15) + "\"",
                        chart.rows[d]);
    body += "</g>";
    // Ten shades, one path each: the page stays small, and the table
    // beside holds every figure.
    constexpr int shades = 10;
    std::array<std::string, shades> paths;
    for (std::size_t d = 0; d < 7; ++d) {
        for (std::size_t h = 0; h < 24; ++h) {
            const double v = chart.values[d][h];
            // Cells without calls, or with NaN, are not drawn and show the background laid under
            // the plot.
            if (!(v > 0) || !(largest > 0))
                continue;
            // Rounds up, so that the smallest positive value still gets the lightest shade: 1 of a
            // largest 4 is 2.5, which becomes 3, index 2 and an opacity of 0.3. The largest value
            // gets index 9 and full opacity.
            const int shade = std::clamp(static_cast<int>(std::ceil(v / largest * shades)), 1, shades) - 1;
            std::string& path = paths[static_cast<std::size_t>(shade)];
            path += 'M';
            path += number(static_cast<double>(h) + 0.04);
            path += ' ';
            path += number(static_cast<double>(d) + 0.05);
            // One unit is an hour across and a day down; the cell falls short of both, which
            // leaves a thin gap around it.
            path += "h.92v.9h-.92z";
        }
    }
    // The background comes first, as SVG paints in document order and the shades must lie on top
    // of it.
    body += "<svg y=\"" + number(plotTop) + "\" width=\"100%\" height=\"" + number(plotHeight) +
            "\" viewBox=\"0 0 24 7\" preserveAspectRatio=\"none\"><rect class=\"empty\" width=\"24\" height=\"7\"/>";
    for (int s = 0; s < shades; ++s)
        if (!paths[static_cast<std::size_t>(s)].empty())
            body += "<path class=\"heat\" fill-opacity=\"" + number((s + 1) / static_cast<double>(shades)) +
                    "\" d=\"" + paths[static_cast<std::size_t>(s)] + "\"/>";
    body += "</svg>";
    std::vector<AxisLabel> labels;
    for (std::size_t h = 0; h < chart.columns.size(); ++h)
        labels.push_back({chart.columns[h], (static_cast<double>(h) + 0.5) / 24});
    bool staggered = false;
    body += axisLabels(labels, labelLine, "middle", staggered);
    return {figure(chart.title, chartStart(staggered ? "heat stagger" : "heat", height, chart.title,
                                           chart.description) +
                                    body)};
}

Html table(const Table& t) {
    std::string html = "<div class=\"scroll\"><table" + attribute("id", t.id) + "><thead><tr>";
    for (const Column& c : t.columns)
        html += element("th", "", c.heading);
    html += "</tr></thead><tbody>\n";
    for (const auto& row : t.rows) {
        html += "<tr>";
        // A row may hold more cells than there are columns: the index is checked before the column
        // is read, and the extra cells get no class.
        for (std::size_t i = 0; i < row.size(); ++i)
            html += element("td", i < t.columns.size() && t.columns[i].name ? " class=\"name\"" : "", row[i]);
        html += "</tr>\n";
    }
    html += "</tbody></table></div>\n";
    // The fold wraps the finished table, so the same markup lies inside whether it is folded or
    // not.
    if (!t.folded.empty())
        html = "<details class=\"figures\">" + element("summary", "", t.folded) + "\n" + html + "</details>\n";
    return {html};
}

// Both are markup already and are joined without escaping, which would otherwise show their tags
// as text. The class is what the print rules use to avoid a page break inside.
Html together(const Html& chart, const Html& table) {
    return {"<div class=\"keep\">\n" + chart.markup + table.markup + "</div>\n"};
}

// The suffix keeps the section's id apart from that of an element inside it that bears the plain
// name.
Html section(std::string_view id, std::string_view heading, const Html& body) {
    return {"<section" + attribute("id", std::string(id) + "-section") + ">" + element("h2", "", heading) + "\n" +
            body.markup + "</section>\n"};
}

Html paragraph(std::string_view text, std::string_view id) {
    return {element("p", id.empty() ? std::string(" class=\"note\"") : attribute("id", id) + " class=\"note\"", text) +
            "\n"};
}

Html glance(const std::vector<Figure>& figures) {
    std::string html = "<dl class=\"glance\">\n";
    for (const Figure& f : figures) {
        // The machine's value goes into the attribute of a data element and the shown one into its
        // text, so the two may differ in form. An empty detail or change leaves out its line
        // altogether.
        html += "<div" + attribute("id", "glance-" + f.id) + ">" + element("dt", "", f.label) +
                "<dd class=\"value\">" + element("data", attribute("value", f.value), f.shown) + "</dd>";
        if (!f.detail.empty())
            html += element("dd", " class=\"detail\"", f.detail);
        if (!f.change.empty())
            html += element("dd", " class=\"change\"", f.change);
        html += "</div>\n";
    }
    return {html + "</dl>\n"};
}

namespace {

// Light, and dark where the reader's setting asks for it (never on paper).
// Every text at 12 CSS pixels or more, the charts' included: they are never
// scaled.
constexpr std::string_view style = R"css(
:root { color-scheme: light dark; --ink: #1d2125; --muted: #4f5660; --paper: #fff; --rule: #d5dade; --tile: #f1f3f5; --bar: #3b6ea8; --alt: #b5651d; --heat: #2a5b93; }
@media screen and (prefers-color-scheme: dark) { :root { --ink: #e4e7ea; --muted: #a9b2bb; --paper: #15181b; --rule: #3a4047; --tile: #22272c; --bar: #6fa3dc; --alt: #e39a57; --heat: #8bbcf0; } }
body { font: 16px/1.45 system-ui, sans-serif; color: var(--ink); background: var(--paper); margin: 1em auto; max-width: 64em; padding: 0 0.5em; overflow-wrap: anywhere; }
h1 { font-size: 1.6em; margin: 0.3em 0 0.1em; } h2 { font-size: 1.2em; margin: 1.8em 0 0.4em; border-bottom: 1px solid var(--rule); }
header p { margin: 0.15em 0; color: var(--muted); }
.glance { display: grid; grid-template-columns: repeat(auto-fill, minmax(10.5em, 1fr)); gap: 0.5em; margin: 0.8em 0; }
.glance div { background: var(--tile); border-radius: 6px; padding: 0.45em 0.7em; }
.glance dt { font-size: 0.85em; color: var(--muted); } .glance dd { margin: 0; }
.glance .value { font-size: 1.4em; font-weight: 600; }
.glance .detail, .glance .change { font-size: 0.8em; color: var(--muted); }
figure { margin: 1em 0 0.3em; } figcaption { font-weight: 600; margin-bottom: 0.3em; }
svg.chart { display: block; width: calc(100% - 4.2em); padding: 0 0.6em 0 3.6em; overflow: visible; font-size: 13px; }
svg.rows { width: 100%; padding: 0; }
svg text { fill: var(--muted); } svg .unit { fill: var(--ink); }
svg .grid line { stroke: var(--rule); } svg .grid .axis { stroke: var(--muted); }
svg .bar { fill: var(--bar); } svg .alt { fill: var(--alt); } svg .heat { fill: var(--heat); } svg .empty { fill: var(--tile); }
@media (max-width: 48em) { svg.stagger { padding-bottom: 16px; } svg .lo { transform: translateY(16px); } }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin: 0.4em 0 1em; font-size: 0.9em; font-variant-numeric: tabular-nums; }
th, td { padding: 0.15em 0.6em; border-bottom: 1px solid var(--rule); text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; } td.name { text-align: left; }
details.figures > summary { color: var(--muted); font-size: 0.9em; margin: 0.3em 0; }
p.note { font-size: 0.9em; color: var(--muted); }
@media print { body { max-width: none; font-size: 11pt; } .keep, .glance div { break-inside: avoid; } h2 { break-after: avoid; } .scroll { overflow: visible; } details::details-content { content-visibility: visible; display: block; } }
)css";

}  // namespace

// Leaves the body element open for the sections that follow, to be closed by pageEnd. The style
// goes in unescaped, since entities are not decoded inside a style element; it is a constant and
// holds nothing from `head`.
Html pageStart(const Head& head) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<meta name=\"generator\"" + attribute("content", head.generator) + ">\n";
    html += "<meta name=\"dcterms.created\"" + attribute("content", head.made) + ">\n";
    html += element("title", "", head.title) + "\n<style>" + std::string(style) + "</style>\n</head>\n<body>\n";
    html += "<header>" + element("h1", "", head.heading) + "\n" + element("p", " id=\"period\"", head.subtitle) + "\n";
    html += "<p id=\"made\">Made " + element("time", attribute("datetime", head.made), head.madeShown) + " by " +
            escaped(head.generator) + ".</p>\n</header>\n";
    return {html};
}

Html pageEnd() { return {"</body>\n</html>\n"}; }

}  // namespace callstats::page
