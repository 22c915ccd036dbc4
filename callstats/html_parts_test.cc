// The page's parts, in this process: every part takes plain text and
// escapes it where it puts it, in an element or an attribute, once; hostile
// text (markup, quotes, the ends of the page's SVG and style, every byte
// from 0 to 255) comes out as text wherever it goes. The charts' axes are
// round numbers with their unit.
#include "callstats/html_parts.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace page = callstats::page;

// Goes on after the text put in, so a replacement that contains `from` is not replaced again.
// `from` must not be empty: it would be found at every place, and the text would keep growing.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Nothing but UTF-8, and no control character but the line end.
::testing::AssertionResult isCleanUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
                return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << at;
            ++at;
            continue;
        }
        // The number of continuation bytes the lead byte calls for; 0 marks a byte that cannot
        // start a character.
        const std::size_t more = byte >= 0xF0 && byte <= 0xF4 ? 3 : byte >= 0xE0 && byte <= 0xEF ? 2 : byte >= 0xC2 && byte <= 0xDF ? 1 : 0;
        // `at + more` is the index of the character's last byte, so it has to lie below the size
        // before the loop reads it.
        if (more == 0 || at + more >= text.size())
            return ::testing::AssertionFailure() << "not UTF-8 at " << at;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
                return ::testing::AssertionFailure() << "not UTF-8 at " << at;
        // In UTF-8 the controls U+0080 to U+009F are C2 followed by 80 to 9F; from C2 A0 on the
        // characters are printable or spaces.
        if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)
            return ::testing::AssertionFailure() << "a C1 control at " << at;
        at += more + 1;
    }
    return ::testing::AssertionSuccess();
}

// Every part, each text it takes the one given.
const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> parts = {
    {"columnChart", [](const std::string& t) {
         // Two charts, to take both ways through the labels: every bar labelled and centred, then
         // only the second, from its left edge. They also differ in ink and in whole or fractional
         // ticks.
         return page::columnChart({t, t, t, {{t, 3, t}, {t, 5, t}}, {}, true, page::Ink::first}).markup +
                page::columnChart({t, t, t, {{t, 3, t}, {t, 5, t}}, {1}, false, page::Ink::second}).markup;
     }},
    {"rowChart", [](const std::string& t) { return page::rowChart({t, t, t, {{t, 2, t}, {t, 1, t}}, true}).markup; }},
    {"heatChart", [](const std::string& t) {
         page::HeatChart chart{t, t, {}, {}, {}};
         chart.rows.fill(t);
         chart.columns.fill(t);
         // Two cells of different weight, so that two shades are drawn: 4 is the largest and gets
         // the darkest, 1 gets the third. The second is the last cell of the grid.
         chart.values[2][5] = 4;
         chart.values[6][23] = 1;
         return page::heatChart(chart).markup;
     }},
    {"table", [](const std::string& t) {
         // Left unfolded, while the copy below is folded under the text, so the summary is tried
         // as well as headings, cells and id.
         const page::Table open{t, {{t, true}, {t}}, {{t, t}, {t, t}}, ""};
         page::Table folded = open;
         folded.folded = t;
         return page::together(page::table(open), page::table(folded)).markup;
     }},
    {"section", [](const std::string& t) { return page::section(t, t, {"<p>body</p>"}).markup; }},
    {"paragraph", [](const std::string& t) { return page::paragraph(t).markup + page::paragraph(t, t).markup; }},
    {"glance", [](const std::string& t) { return page::glance({{t, t, t, t, t, t}, {t, t, t, t, "", ""}}).markup; }},
    {"pageStart", [](const std::string& t) { return page::pageStart({t, t, t, t, t, t}).markup + page::pageEnd().markup; }},
};

std::string everyByte() {
    std::string bytes;
    // An int, because a char could not hold the 256 that ends the loop.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

TEST(HtmlParts, HostileTextIsTextWhereverAPartPutsIt) {
    const std::vector<std::string> hostile = {
        "<", ">", "&", "\"", "'", "&amp;", "<b>BOLD</b>", "</svg><svg onload=x>", "</style><style>",
        "</title>", "<!--", "]]>", "\" onmouseover=\"x", "' x='", "\x1b[2J", "\xC3", "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\xC2\x85", "\xE2\x86\x90 \xC3\x89MILE", everyByte(),
    };
    for (const auto& [name, part] : parts) {
        for (const std::string& h : hostile) {
            // Names the part and the length only, as the text itself may hold control bytes that
            // would garble the output.
            SCOPED_TRACE(std::string(name) + ": text of " + std::to_string(h.size()) + " bytes");
            // Marked at both ends, so that its escaped form is found only
            // where the part put it.
            const std::string text = "\xC2\xABQ" + h + "Q\xC2\xBB";
            // As many bytes as the text, because the charts choose their layout by the length of
            // their labels: with another length one page might be staggered and the other not, and
            // the comparison below would fail for that alone.
            const std::string placeholder(text.size(), 'x');
            const std::string made = part(text), plain = part(placeholder);
            EXPECT_TRUE(isCleanUtf8(made));
            // The text is there escaped, once, and the markup around it is
            // what it is around plain text: no part inserts it as given, and
            // none escapes it twice.
            const std::string escaped = page::escaped(text);
            EXPECT_NE(made.find(escaped), std::string::npos);
            // Puts the harmless text back in place of each escaped one and expects the plain page,
            // byte for byte. A text inserted as given, or escaped twice, would not match the
            // search and would remain as a difference, even if another copy in the same part was
            // right.
            EXPECT_EQ(replacedAll(made, escaped, placeholder), plain);
        }
    }
}

TEST(HtmlParts, EscapedTextHoldsNoMarkupNorControls) {
    struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
        {"&lt;", "&amp;lt;"},
        {"line\nend", "line\nend"},
        {"\x1b\x7f\t", "\uFFFD\uFFFD\uFFFD"},
        {"\xC3\x89MILE \xE2\x86\x90 \xF0\x9F\x93\x9E", "\xC3\x89MILE \xE2\x86\x90 \xF0\x9F\x93\x9E"},
        {"\xC3", "\uFFFD"},                          // cut short
        {"\xC3(", "\uFFFD("},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                // written long
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},      // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xC2\x85", "\uFFFD"},                      // a C1 control
        {"\xC2\xA0", "\xC2\xA0"},
    };
    // The wanted texts show how far reading moves on after a fault: one mark for each bad byte, so
    // E0 80 AF gives three, but a single one for C2 85, which is a whole character. After the lone
    // C3 the bracket is kept, not swallowed with it.
    for (const auto& c : cases)
        EXPECT_EQ(page::escaped(c.text), c.want) << c.text;
    const std::string all = page::escaped(everyByte());
    EXPECT_TRUE(isCleanUtf8(all));
    // The input holds each of these characters once, so one left unescaped would be found here.
    // The ampersand cannot be listed, as the entities contain it; the two searches below deal with
    // it.
    EXPECT_EQ(all.find_first_of("<>\"'"), std::string::npos);
    EXPECT_TRUE(std::regex_search(all, std::regex("&amp;")));
    // Looks for an ampersand that does not begin one of the five entities escaped writes.
    EXPECT_FALSE(std::regex_search(all, std::regex("&(?!amp;|lt;|gt;|quot;|#39;)")));
}

// The tick labels of a column chart, from the bottom up.
std::vector<std::string> ticksOf(const std::string& svg) {
    std::vector<std::string> ticks;
    // Tells the ticks by their place, 6 pixels left of the plot, where the unit and the labels
    // under the axis do not stand. It is tied to the exact order of attributes columnChart writes.
    // The iterator refers to the expression, so it has to be a named object that outlives the
    // loop.
    const std::regex tick("<text x=\"-6\" y=\"[0-9.]+\">([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it)
        ticks.push_back((*it)[1]);
    return ticks;
}

TEST(HtmlParts, ValueAxesHaveAFewRoundTicksAndTheirUnit) {
    // The sizes cover each kind of step and unit: 23 needs a step of 10, 30 ends exactly on its
    // top tick, 0 takes the default axis, and 1234 stays below the 10,000 from which "k" is used.
    // For 166667 the rough step of 41,667 becomes 50,000, and four of them reach 200k.
    struct {
        double largest;
        bool whole;
        std::vector<std::string> ticks;
    } cases[] = {
        {23, true, {"0", "10", "20", "30"}},
        {30, true, {"0", "10", "20", "30"}},
        {3, true, {"0", "1", "2", "3"}},
        {1, true, {"0", "1"}},
        {0, true, {"0", "1"}},
        {0.8, false, {"0", "0.2", "0.4", "0.6", "0.8"}},
        {1234, true, {"0", "500", "1,000", "1,500"}},
        {12500, true, {"0", "5k", "10k", "15k"}},
        {166667, true, {"0", "50k", "100k", "150k", "200k"}},
        {2400000, true, {"0", "1M", "2M", "3M"}},
        {1.5e6, true, {"0", "0.5M", "1M", "1.5M"}},
    };
    for (const auto& c : cases) {
        // The second bar is half the first, so the axis must follow the larger of the two.
        const std::string svg =
            page::columnChart({"t", "d", "calls", {{"a", c.largest, ""}, {"b", c.largest / 2, ""}}, {}, c.whole,
                               page::Ink::first})
                .markup;
        EXPECT_EQ(ticksOf(svg), c.ticks) << c.largest;
        EXPECT_NE(svg.find("<text class=\"unit\" x=\"0\" y=\"12\">calls</text>"), std::string::npos);
    }
    // In a row chart the unit hangs on the last tick. 5.1 gives a rough step of 1.275, rounded up
    // to 2, and three steps end at 6.
    const std::string rows = page::rowChart({"t", "d", "hours", {{"a", 5.1, "5.1"}}, false}).markup;
    EXPECT_NE(rows.find(">6 hours</text>"), std::string::npos) << rows;
}

TEST(HtmlParts, CrowdedLabelsTakeTwoLinesOnANarrowPage) {
    // All bars are alike and `labelled` is empty, so only the number of labels and their length
    // decide the layout.
    auto chart = [](std::size_t n, const std::string& label) {
        page::ColumnChart c{"t", "d", "calls", {}, {}, true, page::Ink::first};
        for (std::size_t i = 0; i < n; ++i)
            c.bars.push_back({label, 1, ""});
        return page::columnChart(c).markup;
    };
    // By the estimate in axisLabels, 24 labels of two characters need 547 pixels against the 329
    // there are, while 7 of three need 218 and stay on one line.
    EXPECT_NE(chart(24, "00").find("class=\"chart stagger\""), std::string::npos);
    EXPECT_EQ(chart(7, "Mon").find("stagger"), std::string::npos);
    EXPECT_EQ(chart(7, "Mon").find("class=\"lo\""), std::string::npos);
    // Every other label of the crowded chart drops.
    const std::string hours = chart(24, "00");
    std::size_t lower = 0;
    // The step moves past the start of the last match; without it the search would find the same
    // label again and not end.
    for (std::size_t at = 0; (at = hours.find("<text class=\"lo\"", at)) != std::string::npos; ++at)
        ++lower;
    // The labels at the odd places, 1 to 23, are the ones lowered.
    EXPECT_EQ(lower, 12u);
}

}  // namespace
