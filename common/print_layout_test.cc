// Print lists on recording targets: the bytes and line ends that reach the
// screen, the printer and a text file, in their exact order.
#include "common/print_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error_numbers.h"
#include "tests/test_support.h"

namespace suite {
namespace {

using namespace std::string_literals;
using testing_support::errorOf;

// Records what the print list sends; a line end shows as "\n", which no
// printed text in these tests contains.
class RecordingTarget : public PrintTarget {
public:
    RecordingTarget(int width, bool everyByteMoves) : PrintTarget(width, everyByteMoves) {}

    std::string out;
    // Tells a line sent in one piece from the same bytes sent in several calls.
    int textCalls = 0;

    // Opens a line at `column` and forgets the bytes that did it.
    void startAt(int column) {
        // On the 80-column targets `column` has to stay below 80: 80 dashes would fill the line,
        // end it and leave the column at 0.
        if (column > 0)
            print({std::string(static_cast<std::size_t>(column), '-')}, LineEnd::keepOpen);
        out.clear();
        textCalls = 0;
    }

protected:
    void sendText(std::string_view bytes) override {
        out += bytes;
        ++textCalls;
    }
    void sendLineEnd() override { out += '\n'; }
};

RecordingTarget screen() { return RecordingTarget(80, true); }
RecordingTarget printer() { return RecordingTarget(80, false); }
RecordingTarget textFile() { return RecordingTarget(0, false); }

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string xs(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

// The first column of a number holds its sign, a blank for zero and above, so 999 takes five
// columns. A fraction has no zero before its point, and the exponent letter tells the kinds apart:
// E for a single, D for a double.
TEST(PrintLayout, NumberItemsGetATrailingBlank) {
    struct { PrintItem item; const char* want; } cases[] = {
        {std::int16_t{999}, " 999 "},
        {std::int16_t{-5}, "-5 "},
        {std::int16_t{0}, " 0 "},
        {370.0f, " 370 "},
        {0.25f, " .25 "},
        {1e10f, " 1E+10 "},
        {1e16, " 1D+16 "},
        {-1.5, "-1.5 "},
    };
    for (const auto& c : cases) {
        RecordingTarget target = screen();
        target.print({c.item}, LineEnd::keepOpen);
        EXPECT_EQ(target.out, c.want);
    }
}

TEST(PrintLayout, ItemsFollowEachOtherAndTheListEndsTheLine) {
    RecordingTarget target = printer();
    target.print({"PAGE ", std::int16_t{12}});
    EXPECT_EQ(target.out, "PAGE  12 \n");
    EXPECT_EQ(target.column(), 0);

    target.out.clear();
    target.print({"AB"}, LineEnd::keepOpen);
    EXPECT_EQ(target.column(), 2);
    target.print({"CD", std::int16_t{1}});
    target.print({});
    EXPECT_EQ(target.out, "ABCD 1 \n\n");
}

// Filling column 80 ends the line by itself, and the list then adds its own end: 80 bytes give two
// line ends, 79 give one. 85 bytes break after 80, and the 5 left over get just the list's end. A
// file has no last column, so its 80 and 300 bytes get one line end alike.
TEST(PrintLayout, FiniteTargetsEndTheLineAfterTheLastColumn) {
    struct { const char* name; RecordingTarget target; int length; std::string want; } cases[] = {
        {"screen 80", screen(), 80, xs(80) + "\n\n"},
        {"printer 80", printer(), 80, xs(80) + "\n\n"},
        {"screen 79", screen(), 79, xs(79) + "\n"},
        {"printer 79", printer(), 79, xs(79) + "\n"},
        {"screen 85", screen(), 85, xs(80) + "\n"s + xs(5) + "\n"},
        {"screen 160", screen(), 160, xs(80) + "\n"s + xs(80) + "\n\n"},
        {"file 80", textFile(), 80, xs(80) + "\n"},
        {"file 300", textFile(), 300, xs(300) + "\n"},
    };
    for (auto& c : cases) {
        c.target.print({xs(c.length)});
        EXPECT_EQ(c.target.out, c.want) << c.name;
    }
}

// 70 + 6 = 76 columns, and " 12 " is 4 wide, so it still fits and fills column 80. The line ends
// there although both lists keep it open.
TEST(PrintLayout, LastColumnFilledByItemsInPieces) {
    RecordingTarget target = screen();
    target.print({xs(70)}, LineEnd::keepOpen);
    target.print({xs(6), std::int16_t{12}}, LineEnd::keepOpen);
    EXPECT_EQ(target.out, xs(76) + " 12 \n");
    EXPECT_EQ(target.column(), 0);
}

TEST(PrintLayout, ControlBytesMoveOnlyTheScreenColumn) {
    // "\f" is below code 32 and leaves the printer's column at 0, so the 80 bytes after it still
    // fit on the line. On the screen "\a" takes a column, and 79 more bytes are enough to fill it.
    RecordingTarget onPrinter = printer();
    onPrinter.print({"\f"});
    EXPECT_EQ(onPrinter.out, "\f\n");
    onPrinter.out.clear();
    onPrinter.print({"\f"}, LineEnd::keepOpen);
    EXPECT_EQ(onPrinter.column(), 0);
    onPrinter.print({xs(80)});
    EXPECT_EQ(onPrinter.out, "\f"s + xs(80) + "\n\n");

    RecordingTarget onScreen = screen();
    onScreen.print({"\a"}, LineEnd::keepOpen);
    EXPECT_EQ(onScreen.column(), 1);
    onScreen.print({xs(79)});
    EXPECT_EQ(onScreen.out, "\a"s + xs(79) + "\n\n");

    RecordingTarget onFile = textFile();
    onFile.print({"\t\x1b"s + xs(3)}, LineEnd::keepOpen);
    EXPECT_EQ(onFile.column(), 3);
}

// An item moves to a new line when the column plus its width passes 80: 70 + 10 = 80 stays, 71 +
// 10 = 81 moves. At column 0 no line end goes in front, as a new line would give no more room: the
// 100 bytes start there and break after 80.
TEST(PrintLayout, ItemsThatDoNotFitStartANewLine) {
    // Text items only view their text: it must outlive the table.
    const std::string ten = xs(10);
    const std::string hundred = xs(100);
    struct { const char* name; RecordingTarget target; int column; PrintItem item; std::string want; } cases[] = {
        {"10 at 75", screen(), 75, ten, "\n" + ten},
        {"10 at 70", screen(), 70, ten, ten + "\n"},
        {"10 at 71", printer(), 71, ten, "\n" + ten},
        {"100 at 0", screen(), 0, hundred, xs(80) + "\n"s + xs(20)},
        {"empty at 79", screen(), 79, "", ""},
        {"file 10 at 300", textFile(), 300, ten, ten},
        // The number's trailing blank counts: " 12 " is 4 wide.
        {"number at 77", screen(), 77, std::int16_t{12}, "\n 12 "},
        {"number at 76", screen(), 76, std::int16_t{12}, " 12 \n"},
        {"single at 75", printer(), 75, 1.25f, "\n 1.25 "},
    };
    for (auto& c : cases) {
        c.target.startAt(c.column);
        c.target.print({c.item}, LineEnd::keepOpen);
        EXPECT_EQ(c.target.out, c.want) << c.name;
    }
}

// Tab n aims at column count n - 1: 21 from 10 adds 10 blanks, while from 30 the goal is already
// passed, so the line ends and 20 blanks follow. Values below 1 act as 1. Past the width the goal
// wraps: 90 gives 89 modulo 80 = 9. In the file 299 less 255 is 44, so a tab wraps there too,
// though the lines do not.
TEST(PrintLayout, ColumnTab) {
    struct { const char* name; RecordingTarget target; int column; int tab; std::string want; } cases[] = {
        {"21 from 10", screen(), 10, 21, blanks(10)},
        {"21 from 30", screen(), 30, 21, "\n"s + blanks(20)},
        {"21 from 20", screen(), 20, 21, ""},
        {"1 from 5", printer(), 5, 1, "\n"},
        {"0 from 5", printer(), 5, 0, "\n"},
        {"-3 from 0", printer(), 0, -3, ""},
        {"80 from 0", screen(), 0, 80, blanks(79)},  // no line end at 79
        {"81 from 3", screen(), 3, 81, "\n"},         // 80 modulo 80 is 0
        {"90 from 0", screen(), 0, 90, blanks(9)},
        {"file 100 from 0", textFile(), 0, 100, blanks(99)},
        {"file 300 from 50", textFile(), 50, 300, "\n"s + blanks(44)},
    };
    for (auto& c : cases) {
        c.target.startAt(c.column);
        c.target.print({Tab{c.tab}}, LineEnd::keepOpen);
        EXPECT_EQ(c.target.out, c.want) << c.name;
    }
}

TEST(PrintLayout, ColumnTabInALine) {
    RecordingTarget target = printer();
    // "NAME" ends at 4 and Tab{10} adds 5 blanks. "CALLS" then ends at 14, past the goal of
    // Tab{5}, so the number goes to a new line behind 4 blanks.
    target.print({"NAME", Tab{10}, "CALLS", Tab{5}, std::int16_t{3}});
    EXPECT_EQ(target.out, "NAME"s + blanks(5) + "CALLS\n"s + blanks(4) + " 3 \n");
}

TEST(PrintLayout, ALineGoesOutInOnePiece) {
    RecordingTarget target = printer();
    // Texts, tab blanks, numbers and template output are gathered and go out in one sendText call.
    // The template gives a literal blank and a field 6 wide, in which 3.25 rounds up to 3.3.
    target.print({"NAME", Tab{30}, std::int16_t{12}, 3.5f, Using{" ####.#"}, Field{3.25}});
    EXPECT_EQ(target.textCalls, 1);
    EXPECT_EQ(target.out, "NAME"s + blanks(25) + " 12  3.5     3.3\n");

    target.out.clear();
    target.textCalls = 0;
    target.print({xs(100)});
    // 100 bytes need two calls, for 80 and 20, because a line end has to go out between them.
    EXPECT_EQ(target.textCalls, 2);
}

// Numbers are right-aligned and rounded to the field's decimals. One that is too wide is printed
// in full behind "%", as 12345.6 with its 7 characters in the 6 of "####.#". 1.05f is stored
// slightly below 1.05 and rounds to 1.0, while the double is stored slightly above it and rounds
// to 1.1.
TEST(PrintLayout, TemplatesPrintLiteralsAroundTheField) {
    // Both backslashes count towards the width of a text field: 2 + 25 = 27. Longer texts are cut
    // on the right, shorter ones padded with blanks.
    const std::string textField27 = "\\"s + blanks(25) + "\\";
    const std::string longText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 characters
    struct { std::string templateText; FieldValue value; std::string want; } cases[] = {
        {"      ###      ", std::int16_t{7}, blanks(6) + "  7"s + blanks(6)},
        {" ####   ", std::int16_t{12}, "   12   "},
        {"####.#", 0.04f, "   0.0"},
        {"####.#", 0.05f, "   0.1"},
        {"####.#", 9.96f, "  10.0"},
        {"####.#", 1234.56f, "1234.6"},
        {"####.#", 12345.6f, "%12345.6"},
        {"####.#", 1.05f, "   1.0"},
        {"#####.#", 1.05, "    1.1"},
        {"#", 1e10f, "%1E+10"},
        {"#", 1e10, "%1D+10"},
        {textField27, longText, longText.substr(0, 27)},
        {textField27, "AB", "AB"s + blanks(25)},
        {"<\\\\>", "XYZ", "<XY>"},         // a text field of two backslashes
        {"##.", std::int16_t{5}, " 5."},  // a point without "#" after it is literal
        {".##", std::int16_t{5}, ". 5"},
        {"\\ x\\ #", std::int16_t{5}, "\\ x\\ 5"},  // not a text field: literal
    };
    for (const auto& c : cases) {
        RecordingTarget target = textFile();
        target.print({Using{c.templateText}, Field(c.value)}, LineEnd::keepOpen);
        EXPECT_EQ(target.out, c.want) << '"' << c.templateText << '"';
    }
}

TEST(PrintLayout, TemplateFieldsTakeValuesInTurn) {
    RecordingTarget target = textFile();
    // The scan stops at the next field, and wraps to the start after the last.
    target.print({Using{"## \\  \\ #"}, Field{std::int16_t{1}}, Field{"XYZW"},
                  Field{std::int16_t{3}}, Field{std::int16_t{4}}});
    // A value also prints the literals after its field, up to the next one. So 3 fills the last
    // "#", 4 wraps round to "##" as " 4", and the blank behind "##" comes with it, just before the
    // line end.
    EXPECT_EQ(target.out, " 1 XYZW 3 4 \n");

    target.out.clear();
    target.print({Using{"<#>"}, Field{std::int16_t{1}}, Field{std::int16_t{2}}});
    EXPECT_EQ(target.out, "<1><2>\n");

    // Using the template again starts it afresh: "2-", not "2".
    target.out.clear();
    target.print({Using{"#-#"}, Field{std::int16_t{1}}, Using{"#-#"}, Field{std::int16_t{2}}});
    EXPECT_EQ(target.out, "1-2-\n");

    target.out.clear();
    target.print({Using{"#"}, Field{std::int16_t{1}}, "A", Using{"[#]"}, Field{std::int16_t{2}}});
    EXPECT_EQ(target.out, "1A[2]\n");
}

// "  12" is 4 wide and 2 columns are left, yet no line end goes in front: the two blanks fill
// column 80, the line ends and "12" follows. As a plain item the number would have moved to the
// new line whole.
TEST(PrintLayout, TemplateItemsMakeNoWidthCheck) {
    RecordingTarget target = screen();
    target.startAt(78);
    target.print({Using{"####"}, Field{std::int16_t{12}}});
    EXPECT_EQ(target.out, "  \n12\n");
}

// A template with no field in it fails once a Field asks for one, not when it is set;
// UsingAloneNeedsNoField shows the other side.
TEST(PrintLayout, TemplateFailures) {
    struct { const char* name; std::function<void(PrintTarget&)> run; int want; } cases[] = {
        {"field without a template", [](PrintTarget& t) { t.print({Field{std::int16_t{1}}}); },
         illegalFunctionCall},
        {"template without a field",
         [](PrintTarget& t) { t.print({Using{"AB. \\x"}, Field{std::int16_t{1}}}); },
         illegalFunctionCall},
        {"empty template", [](PrintTarget& t) { t.print({Using{""}, Field{"A"}}); },
         illegalFunctionCall},
        {"template from another list",
         [](PrintTarget& t) {
             // This list succeeds and prints nothing. Its template ends with it, so the next list
             // starts without one.
             t.print({Using{"#"}}, LineEnd::keepOpen);
             t.print({Field{std::int16_t{1}}});
         },
         illegalFunctionCall},
        {"text into a number field", [](PrintTarget& t) { t.print({Using{"###"}, Field{"AB"}}); },
         typeMismatch},
        {"number into a text field",
         [](PrintTarget& t) { t.print({Using{"\\  \\"}, Field{2.5f}}); }, typeMismatch},
    };
    for (const auto& c : cases) {
        RecordingTarget target = textFile();
        EXPECT_EQ(errorOf([&] { c.run(target); }), c.want) << c.name;
    }
}

TEST(PrintLayout, WhatPrecedesAFailureIsSent) {
    RecordingTarget target = textFile();
    EXPECT_EQ(errorOf([&] {
                  // 7 is laid out as "<  7> ", up to the next field, which takes texts, so 8 fails
                  // there. The 2 + 6 = 8 bytes laid out by then are still sent and counted in the
                  // column, with no line end after them.
                  target.print({"AB", Using{"<###> \\ \\"}, Field{std::int16_t{7}}, Field{std::int16_t{8}}});
              }),
              typeMismatch);
    EXPECT_EQ(target.out, "AB<  7> ");
    EXPECT_EQ(target.column(), 8);
}

// The screen's quick ways (a line of texts and tabs laid out at once, and
// a text printed alone) give the bytes and the column the print list gives
// item by item. A template with no field prints nothing and makes any list
// go item by item, so it stands for the list's own way here.
TEST(PrintLayout, TheQuickWaysGiveTheListsOwnBytes) {
    struct Case {
        const char* what;
        std::vector<PrintItem> items;
    };
    const std::string name = "JOHN DOE";
    const std::string date = "03-14-87";
    const std::string wide = xs(79);
    const std::string full = xs(80);
    const std::string control = "A\x1b[2J\x07B";
    const Case cases[] = {
        {"a name", {std::string_view(name)}},
        {"a name and a tab", {std::string_view(name), Tab{33}, std::string_view(date)}},
        {"a tab first", {Tab{33}, std::string_view(date)}},
        {"a tab behind the column", {std::string_view(name), Tab{3}, std::string_view(date)}},
        {"79 columns", {std::string_view(wide)}},
        {"80 columns", {std::string_view(full)}},
        {"a tab past the width", {Tab{90}, std::string_view(name)}},
        {"control bytes", {std::string_view(control)}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        // The starts lie on both sides of the limits: after the 8 letters of the name, Tab{33} is
        // still ahead from 10 and already behind from 46. 70 + 8 = 78 fits on the line, 79 + 8
        // does not.
        for (int start : {0, 10, 46, 70, 79}) {
            for (LineEnd ending : {LineEnd::end, LineEnd::keepOpen}) {
                std::string what = std::string(c.what) + " from column " + std::to_string(start) +
                                   (ending == LineEnd::end ? "" : ", kept open");
                RecordingTarget quick = screen();
                RecordingTarget listed = screen();
                quick.startAt(start);
                listed.startAt(start);
                std::vector<PrintItem> slow{Using{"no field"}};
                slow.insert(slow.end(), c.items.begin(), c.items.end());
                // A print list is an initializer list: both are given the
                // same items through one.
                auto send = [ending](RecordingTarget& target, const std::vector<PrintItem>& items) {
                    // The longest case has three items, four with the template in front, which the
                    // last branch sends. A longer case needs a branch of its own, or its tail is
                    // dropped.
                    switch (items.size()) {
                    case 0: target.print({}, ending); break;
                    case 1: target.print({items[0]}, ending); break;
                    case 2: target.print({items[0], items[1]}, ending); break;
                    case 3: target.print({items[0], items[1], items[2]}, ending); break;
                    default: target.print({items[0], items[1], items[2], items[3]}, ending); break;
                    }
                };
                send(quick, c.items);
                send(listed, slow);
                EXPECT_EQ(quick.out, listed.out) << what;
                EXPECT_EQ(quick.column(), listed.column()) << what;
                // A case with one item has to hold a text: std::get throws for the other kinds.
                if (c.items.size() == 1) {
                    RecordingTarget alone = screen();
                    alone.startAt(start);
                    alone.printText(std::get<std::string_view>(c.items[0].kind()), ending);
                    EXPECT_EQ(alone.out, listed.out) << what << ", printed alone";
                    EXPECT_EQ(alone.column(), listed.column()) << what << ", printed alone";
                }
            }
        }
    }
}

TEST(PrintLayout, UsingAloneNeedsNoField) {
    RecordingTarget target = textFile();
    target.print({Using{"no field"}, "A"});
    EXPECT_EQ(target.out, "A\n");
}

// A target whose device fails at the first text it is sent, as a full disk
// or a printer out of paper does.
class FailingTarget : public PrintTarget {
public:
    FailingTarget() : PrintTarget(80, false) {}
    int textCalls = 0;

protected:
    void sendText(std::string_view) override {
        ++textCalls;
        fail(diskFull);
    }
    void sendLineEnd() override {}
};

// A failing list still sends what it has laid out, as WhatPrecedesAFailureIsSent shows. When the
// sending itself fails, that must not bring a second try with the same bytes, so the count stays
// at 1.
TEST(PrintLayout, AFailingTargetIsNotSentTheSameBytesAgain) {
    FailingTarget target;
    EXPECT_EQ(errorOf([&] { target.print({"NAME", Tab{27}, "CALLS   HOURS"}); }), diskFull);
    EXPECT_EQ(target.textCalls, 1);
}

}  // namespace
}  // namespace suite
