// callstats html, end to end on the built program: the page stands alone
// (no script, nothing fetched), its names are the board's converted from
// code page 437 and escaped, hostile ones and a hostile title included,
// and the figures of every table are those of the views, read back from the
// page row by row. The glance's figures are the views' or, where no view
// gives one, the test's own count from the calls stored. The time chart's
// step follows the period's length; names go in the order a person expects
// them, the exports in the summary's. The page from the history is the page
// from the CALR-TOS it was made from, the moment it was made aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/history_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::callRecord;
using testing_support::callsOfDays;
using testing_support::csvRows;
using testing_support::durationText;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::Rows;
using testing_support::runCallstats;
using testing_support::sameText;
using testing_support::sqliteShell;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

// A user whose name holds markup, an escape byte and the characters HTML
// escapes, and a caller who is no user with code page 437 letters and
// markup: both call.
// Others end the page's SVG and its style, hold quotes, and bytes from
// every part of code page 437, controls included.
const std::string markupUser = "AL <script>\x1b&\"'";
const std::string markupStranger = "Z\x99" "E <b>BOLD</b>";
const std::vector<std::string> hostileStrangers = {
    "SVG </svg><svg>", "STYLE </style>\"Q'&amp;", "HI\x80\x9f\xb0\xdb\xe1\xfe\xff LO\x01\x07\x0c\x7f\x1a"};

void layBoard(const TempDrives& drives) {
    const auto board = callsOfDays(3, 1, 28, 41);
    writeBytes(drives.path("A/USERS"), board.users + userRecord(markupUser, 10));
    std::string calls = board.calls + callRecord(markupUser, "03-05-87", "12:00:00", durationText(1000)) +
                        callRecord(markupStranger, "03-06-87", "13:00:00", durationText(2000));
    for (const std::string& name : hostileStrangers)
        calls += callRecord(name, "03-07-87", "14:00:00", durationText(3000));
    // A caller new in the third week.
    calls += callRecord("NEW COMER", "03-18-87", "15:00:00", durationText(400));
    writeBytes(drives.path("B/CALR-TOS"), calls);
}

std::string page(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--title", "Board", "html", "-o", "report.html"});
    ProgramRun run = runCallstats(all);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.screen + testing_support::withoutPeriodNote(run.errors), "");
    return fs::exists("report.html") ? readBytes("report.html") : std::string();
}

std::string unescaped(std::string text) {
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : entities) {
            if (text.compare(at, entity.size(), entity) == 0) {
                out += character;
                at += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[at++];
    }
    return out;
}

// The body rows of the table `id`, each cell's text unescaped.
Rows tableRows(const std::string& html, const std::string& id) {
    Rows rows;
    const std::size_t start = html.find("<table id=\"" + id + "\">");
    if (start == std::string::npos) {
        ADD_FAILURE() << "no table " << id;
        return rows;
    }
    const std::size_t end = html.find("</table>", start);
    for (std::size_t row = html.find("<tbody>", start); (row = html.find("<tr>", row)) < end;) {
        const std::size_t rowEnd = html.find("</tr>", row);
        std::vector<std::string> cells;
        for (std::size_t cell = row; (cell = html.find("<td", cell)) < rowEnd;) {
            const std::size_t from = html.find('>', cell) + 1;
            const std::size_t to = html.find("</td>", from);
            cells.push_back(unescaped(html.substr(from, to - from)));
            cell = to;
        }
        rows.push_back(std::move(cells));
        row = rowEnd;
    }
    return rows;
}

// The CSV of a view, its header left out, with the columns chosen.
Rows viewRows(std::vector<std::string> arguments, const std::vector<std::string>& view,
              const std::vector<std::size_t>& columns) {
    arguments.insert(arguments.end(), {"--format", "csv", "--raw"});
    arguments.insert(arguments.end(), view.begin(), view.end());
    ProgramRun run = runCallstats(arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    Rows rows = csvRows(run.screen);
    if (!rows.empty())
        rows.erase(rows.begin());
    for (auto& row : rows) {
        std::vector<std::string> chosen;
        for (std::size_t c : columns)
            chosen.push_back(c < row.size() ? row[c] : "(none)");
        row = std::move(chosen);
    }
    return rows;
}

long number(const std::string& text) { return std::stol(text); }

// The test's own reading of a name shown in UTF-8, as a person orders
// names: the second word, then the first, in capitals without accents.
// Names that read alike go by the bytes of the words.
std::pair<std::string, std::string> readingOf(const std::string& name) {
    static const std::vector<std::pair<std::string, std::string>> letters = {
        {"\u00c0", "A"}, {"\u00c1", "A"}, {"\u00c2", "A"}, {"\u00c4", "A"}, {"\u00c5", "A"}, {"\u00e0", "A"},
        {"\u00e1", "A"}, {"\u00e2", "A"}, {"\u00e4", "A"}, {"\u00e5", "A"}, {"\u00c7", "C"}, {"\u00e7", "C"},
        {"\u00c9", "E"}, {"\u00e8", "E"}, {"\u00e9", "E"}, {"\u00ea", "E"}, {"\u00eb", "E"}, {"\u00ec", "I"},
        {"\u00ed", "I"}, {"\u00ee", "I"}, {"\u00ef", "I"}, {"\u00d1", "N"}, {"\u00f1", "N"}, {"\u00d6", "O"},
        {"\u00f2", "O"}, {"\u00f3", "O"}, {"\u00f4", "O"}, {"\u00f6", "O"}, {"\u00dc", "U"}, {"\u00f9", "U"},
        {"\u00fa", "U"}, {"\u00fb", "U"}, {"\u00fc", "U"}, {"\u00ff", "Y"}, {"\u00c6", "AE"}, {"\u00e6", "AE"},
        {"\u00df", "SS"}};
    auto folded = [](const std::string& word) {
        std::string out;
        for (std::size_t at = 0; at < word.size();) {
            bool done = false;
            for (const auto& [letter, base] : letters) {
                if (word.compare(at, letter.size(), letter) == 0) {
                    out += base;
                    at += letter.size();
                    done = true;
                    break;
                }
            }
            if (!done) {
                const char c = word[at++];
                out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
        }
        return out;
    };
    const std::size_t blank = name.find(' ');
    const std::string first = name.substr(0, blank);
    const std::string second = blank == std::string::npos ? "" : name.substr(blank + 1, name.find(' ', blank + 1) - blank - 1);
    return {folded(second) + " " + folded(first) + " ", second + " " + first + " "};
}

// Rows whose first cell is a name, as the page lists them: by name, or by
// the figure in column `by` (most first) with equals by name, the first
// `count`.
Rows byNameAsThePage(Rows rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return readingOf(a.at(0)) < readingOf(b.at(0)); });
    return rows;
}
Rows rankedAsThePage(Rows rows, std::size_t by, std::size_t count) {
    std::stable_sort(rows.begin(), rows.end(), [by](const auto& a, const auto& b) {
        return number(a.at(by)) != number(b.at(by)) ? number(a.at(by)) > number(b.at(by))
                                                    : readingOf(a.at(0)) < readingOf(b.at(0));
    });
    if (rows.size() > count)
        rows.resize(count);
    return rows;
}

// ---------------------------------------------------------------------------

TEST(HtmlReport, ThePageStandsAloneAndItsNamesAreConvertedAndEscaped) {
    TempDrives drives;
    layBoard(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    for (const std::vector<std::string>& from : {std::vector<std::string>{}, std::vector<std::string>{"--db", "CALLS.DB"}}) {
        SCOPED_TRACE(from.empty() ? "from CALR-TOS" : "from the history");
        const std::string html = page(from);
        ASSERT_TRUE(html.starts_with("<!DOCTYPE html>\n"));
        EXPECT_TRUE(html.ends_with("</html>\n"));
        std::string lower = html;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* outside : {"<script", "http://", "https://", " src=", " href=", "url(", "@import", "<link",
                                    "<iframe", "<object", "<embed", "<img"})
            EXPECT_EQ(lower.find(outside), std::string::npos) << outside;
        // No control byte but the line ends; nothing but UTF-8.
        for (std::size_t at = 0; at < html.size(); ++at) {
            const auto byte = static_cast<unsigned char>(html[at]);
            ASSERT_TRUE(byte >= 32 || byte == '\n') << "byte " << int{byte} << " at " << at;
            if (byte < 0x80)
                continue;
            std::size_t more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC2 ? 1 : 0;
            ASSERT_GT(more, 0u) << "not UTF-8 at " << at;
            for (std::size_t k = 1; k <= more; ++k)
                ASSERT_EQ(static_cast<unsigned char>(html[at + k]) & 0xC0, 0x80) << "not UTF-8 at " << at;
            at += more;
        }
        // The user's name as the page holds it and as the table reads.
        const std::string shown = "AL &lt;script&gt;\u2190&amp;&quot;&#39;";
        EXPECT_NE(html.find("<td class=\"name\">" + shown + "</td>"), std::string::npos);
        bool found = false;
        for (const auto& row : tableRows(html, "users"))
            found = found || row.at(0) == "AL <script>\u2190&\"'";
        EXPECT_TRUE(found) << "the user with markup in the name is not in the users' table";
        // The callers who are no user, Ö from code page 437 among them, in
        // the table and in the chart.
        std::set<std::string> names;
        for (const auto& row : tableRows(html, "nonmembers"))
            names.insert(row.at(0));
        for (const char* name : {"Z\u00d6E <b>BOLD</b>", "SVG </svg><svg>", "STYLE </style>\"Q'&amp;",
                                 "HI\u00c7\u0192\u2591\u2588\u00df\u25a0\u00a0 LO\u263a\u2022\u2640\u2302\u2192"})
            EXPECT_TRUE(names.contains(name)) << name << " is not in the non-members' table";
        EXPECT_NE(html.find("<td class=\"name\">Z\u00d6E &lt;b&gt;BOLD&lt;/b&gt;</td>"), std::string::npos);
        EXPECT_NE(html.find(">SVG &lt;/svg&gt;&lt;svg&gt;</text>"), std::string::npos);
        // The page's own SVG and style end where they end, and nowhere else.
        EXPECT_EQ(html.find("</style>"), html.rfind("</style>"));
        std::size_t opened = 0, closed = 0;
        for (std::size_t at = 0; (at = html.find("<svg ", at)) != std::string::npos; ++at)
            ++opened;
        for (std::size_t at = 0; (at = html.find("</svg>", at)) != std::string::npos; ++at)
            ++closed;
        EXPECT_EQ(opened, closed);
    }
    // A title is text too.
    ProgramRun run = runCallstats({"--title", "</title><script>x</script> & \"Q\"\x1b", "html", "-o", "titled.html"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string titled = readBytes("titled.html");
    EXPECT_NE(titled.find("<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt; &amp; &quot;Q&quot;\uFFFD: calls "),
              std::string::npos);
    EXPECT_NE(titled.find("<h1>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt; &amp; &quot;Q&quot;\uFFFD</h1>"),
              std::string::npos);
    EXPECT_EQ(titled.find("<script"), std::string::npos);
}

// Every table against its view, over the whole period and over one of
// days, from CALR-TOS and from the history.
TEST(HtmlReport, TheTablesHoldTheFiguresOfTheViews) {
    TempDrives drives;
    layBoard(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    const std::vector<std::vector<std::string>> choices = {
        {}, {"--since", "1987-03-10", "--until", "1987-03-20"}, {"--db", "CALLS.DB"},
        {"--db", "CALLS.DB", "--since", "1987-03-10", "--until", "1987-03-20"}};
    for (const auto& arguments : choices) {
        std::string what;
        for (const std::string& word : arguments)
            what += " " + word;
        SCOPED_TRACE("html" + what);
        const std::string html = page(arguments);

        const Rows days = viewRows(arguments, {"days"}, {0, 1, 2, 3, 4});
        ASSERT_GE(days.size(), 10u);
        EXPECT_EQ(tableRows(html, "days"), days);
        EXPECT_EQ(tableRows(html, "hours"), viewRows(arguments, {"hours"}, {0, 1, 2, 3}));
        EXPECT_EQ(tableRows(html, "weekdays"), viewRows(arguments, {"weekdays"}, {0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(tableRows(html, "lengths"), viewRows(arguments, {"lengths"}, {0, 3, 4, 5}));
        const Rows ranked = viewRows(arguments, {"top", "9999"}, {1, 2, 3, 4});
        EXPECT_EQ(tableRows(html, "top-hours"), rankedAsThePage(ranked, 2, 20));
        EXPECT_EQ(tableRows(html, "top-calls"), rankedAsThePage(ranked, 1, 20));

        // The members who called, as the users' view has them.
        Rows called;
        std::set<std::string> members;
        long memberCalls = 0, memberSeconds = 0;
        for (const auto& row : viewRows(arguments, {"users"}, {0, 3, 4, 5})) {
            if (row[1] == "0")
                continue;
            called.push_back(row);
            members.insert(row[0]);
            memberCalls += number(row[1]);
            memberSeconds += number(row[2]);
        }
        ASSERT_GE(called.size(), 5u);
        EXPECT_EQ(tableRows(html, "users"), byNameAsThePage(called));

        // The non-members: everyone ranked by hours, less the members.
        Rows others;
        long otherCalls = 0, otherSeconds = 0;
        for (const auto& row : viewRows(arguments, {"top", "9999", "--by", "hours", "--all"}, {1, 2, 3, 4})) {
            if (members.contains(row[0]))
                continue;
            otherCalls += number(row[1]);
            otherSeconds += number(row[2]);
            others.push_back(row);
        }
        EXPECT_EQ(tableRows(html, "nonmembers"), rankedAsThePage(others, 2, 50));
        // Every counted call is a member's or not: the hours' view holds
        // them all, dated or not.
        long calls = 0, seconds = 0;
        for (const auto& row : viewRows(arguments, {"hours"}, {1, 2})) {
            calls += number(row[0]);
            seconds += number(row[1]);
        }
        EXPECT_EQ(memberCalls + otherCalls, calls);
        EXPECT_EQ(memberSeconds + otherSeconds, seconds);
        const Rows totals = tableRows(html, "totals");
        ASSERT_EQ(totals.size(), 2u);
        EXPECT_EQ(totals[0], (std::vector<std::string>{"members", std::to_string(memberCalls),
                                                        std::to_string(memberSeconds), totals[0].at(3)}));
        EXPECT_EQ(totals[1], (std::vector<std::string>{"non-members", std::to_string(otherCalls),
                                                        std::to_string(otherSeconds), totals[1].at(3)}));
        for (const auto& [row, total] : {std::pair{totals[0], memberSeconds}, std::pair{totals[1], otherSeconds}})
            EXPECT_LE(std::abs(std::stod(row.at(3)) - static_cast<double>(total) / 3600), 0.05 + 1e-9) << row[0];
    }
}

// The page with the moment it was made, in its head and its first lines,
// masked: two pages made a moment apart are otherwise the same.
std::string masked(std::string html) {
    auto mask = [&html](const std::string& before, std::size_t length) {
        const std::size_t at = html.find(before);
        if (at == std::string::npos || at + before.size() + length > html.size())
            return;
        html.replace(at + before.size(), length, "MOMENT");
    };
    mask("<meta name=\"dcterms.created\" content=\"", 19);
    mask("<time datetime=\"", 19);
    mask("<time datetime=\"MOMENT\">", 16);
    return html;
}

// The page from the history is the page from the CALR-TOS it was made
// from, byte for byte but for the moment it was made, whatever the period;
// that moment is in its head and in its first lines.
TEST(HtmlReport, ThePageFromTheHistoryIsThePageFromItsCalrTos) {
    TempDrives drives;
    layBoard(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    for (const std::vector<std::string>& period :
         {std::vector<std::string>{}, {"--since", "1987-03-27"}, {"--until", "1987-03-02"},
          {"--since", "1987-03-15", "--until", "1987-03-21"}, {"--since", "1986-12-30", "--until", "1987-01-02"}}) {
        std::vector<std::string> fromHistory = period;
        fromHistory.insert(fromHistory.end(), {"--db", "CALLS.DB"});
        const std::string html = page(period), moment = masked(html);
        EXPECT_TRUE(sameText(masked(page(fromHistory)), moment)) << (period.empty() ? "" : period[0]);
        EXPECT_EQ(std::count(moment.begin(), moment.end(), 'M') - std::count(html.begin(), html.end(), 'M'), 3 * 2)
            << "the moment is not where it is masked";
    }
}

// A figure of the glance: its value as a machine reads it, its line, and
// its change against the days before.
struct Shown {
    std::string value, detail, change;
};
std::map<std::string, Shown> glanceOf(const std::string& html) {
    std::map<std::string, Shown> figures;
    const std::regex figure("<div id=\"glance-([a-z-]+)\"><dt>[^<]*</dt><dd class=\"value\"><data value=\"([^\"]*)\">"
                            "[^<]*</data></dd>(<dd class=\"detail\">([^<]*)</dd>)?(<dd class=\"change\">([^<]*)</dd>)?");
    // A figure a line.
    const std::size_t from = html.find("<dl class=\"glance\">"), to = html.find("</dl>", from);
    std::istringstream lines(html.substr(from, to - from));
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, figure))
            figures[m[1]] = {m[2], unescaped(m[4]), unescaped(m[6])};
    return figures;
}

// The board at a glance, over the whole period and over a week whose week
// before the calls reach: each figure a view gives is the view's, the
// others the test's own count from the calls stored, and each change is
// against the same figure of the week before.
TEST(HtmlReport, TheGlanceHoldsTheFiguresOfTheViewsAndOfTheCalls) {
    if (!testing_support::haveCommand("sqlite3"))
        GTEST_SKIP() << "the sqlite3 shell is not installed: the calls stored cannot be counted";
    TempDrives drives;
    layBoard(drives);
    ProgramRun add = runCallstats({"add"});
    ASSERT_EQ(add.status, 0) << add.errors;
    std::smatch stored;
    ASSERT_TRUE(std::regex_search(add.screen, stored, std::regex("\\(([0-9]+) stored but not counted\\)")));
    // The calls the history holds, counted in SQL.
    auto sql = [&](const std::string& query) {
        std::string out = sqliteShell(drives.path("CALLS.DB"), query + ";\n");
        return out.substr(0, out.find('\n'));
    };
    struct Period {
        std::vector<std::string> arguments;
        std::string since, until;          // "" for either end open
        std::vector<std::string> before;   // the week before, when held
        std::string notCounted;
    };
    const std::vector<Period> periods = {
        {{}, "", "", {}, stored[1]},
        {{"--since", "1987-03-15", "--until", "1987-03-21"}, "1987-03-15", "1987-03-21",
         {"--since", "1987-03-08", "--until", "1987-03-14"}, "0"},
        {{"--until", "1987-03-07"}, "", "1987-03-07", {}, stored[1]},
    };
    for (const Period& p : periods) {
        for (const bool fromHistory : {false, true}) {
            std::vector<std::string> arguments = p.arguments;
            if (fromHistory)
                arguments.insert(arguments.begin(), {"--db", "CALLS.DB"});
            SCOPED_TRACE((fromHistory ? "from the history " : "from CALR-TOS ") + p.since + " " + p.until);
            const std::map<std::string, Shown> glance = glanceOf(page(arguments));
            ASSERT_EQ(glance.size(), 11u);

            long calls = 0, seconds = 0;
            std::pair<long, std::string> busiestHour{0, ""}, busiestDay{0, ""};
            for (const auto& row : viewRows(arguments, {"hours"}, {0, 1, 2})) {
                calls += number(row[1]);
                seconds += number(row[2]);
                if (row[0] != "unknown" && number(row[1]) > busiestHour.first)
                    busiestHour = {number(row[1]), std::to_string(std::stoi(row[0]))};
            }
            for (const auto& row : viewRows(arguments, {"days"}, {0, 1}))
                if (number(row[1]) > busiestDay.first)
                    busiestDay = {number(row[1]), row[0]};
            long membersWho = 0, memberCalls = 0;
            const Rows users = viewRows(arguments, {"users"}, {3});
            for (const auto& row : users) {
                membersWho += row[0] != "0";
                memberCalls += number(row[0]);
            }
            EXPECT_EQ(glance.at("calls").value, std::to_string(calls));
            EXPECT_EQ(glance.at("hours").value, std::to_string(seconds));
            EXPECT_EQ(glance.at("members").value, std::to_string(membersWho));
            EXPECT_EQ(glance.at("members").detail, "of " + std::to_string(users.size()) + " registered users");
            EXPECT_EQ(glance.at("nonmember-calls").value, std::to_string(calls - memberCalls));
            EXPECT_LE(std::abs(std::stod(glance.at("average").value) - static_cast<double>(seconds) / calls), 0.05);
            EXPECT_EQ(glance.at("busiest-hour").value, busiestHour.second);
            EXPECT_EQ(glance.at("busiest-day").value, busiestDay.second);
            EXPECT_NE(glance.at("busiest-day").detail.find(std::to_string(busiestDay.first) + " calls"),
                      std::string::npos);
            EXPECT_EQ(glance.at("not-counted").value, p.notCounted);

            // Those no view gives.
            const std::string within = p.since.empty() && p.until.empty() ? "1"
                                       : p.since.empty() ? "date <= '" + p.until + "'"
                                                         : "date BETWEEN '" + p.since + "' AND '" + p.until + "'";
            const std::string chosen = "(SELECT seconds FROM counted_calls WHERE " + within + ")";
            EXPECT_EQ(glance.at("callers").value,
                      sql("SELECT count(DISTINCT caller_key) FROM counted_calls WHERE " + within));
            EXPECT_EQ(std::stod(glance.at("median").value),
                      std::stod(sql("SELECT avg(seconds) FROM (SELECT seconds FROM " + chosen +
                                    " ORDER BY seconds LIMIT 2 - (SELECT count(*) FROM " + chosen + ") % 2 OFFSET "
                                    "((SELECT count(*) FROM " + chosen + ") - 1) / 2)")));
            const std::string firstCalls = "(SELECT caller_key, min(date) AS first FROM counted_calls GROUP BY caller_key)";
            EXPECT_EQ(glance.at("new-callers").value,
                      p.since.empty() ? glance.at("callers").value
                                      : sql("SELECT count(*) FROM " + firstCalls + " WHERE first BETWEEN '" + p.since +
                                            "' AND '" + p.until + "'"));
            EXPECT_NE(glance.at("new-callers").value, "0");

            // The changes, against the week before where the calls reach it.
            if (p.before.empty()) {
                for (const auto& [id, figure] : glance)
                    EXPECT_EQ(figure.change, "") << id;
                continue;
            }
            std::vector<std::string> before = p.before;
            if (fromHistory)
                before.insert(before.begin(), {"--db", "CALLS.DB"});
            long callsBefore = 0;
            for (const auto& row : viewRows(before, {"hours"}, {1}))
                callsBefore += number(row[0]);
            const double change = 100.0 * std::abs(static_cast<double>(calls - callsBefore)) / callsBefore;
            char percent[32];
            std::snprintf(percent, sizeof percent, "%.*f%%", change < 10 ? 1 : 0, change);
            if (change < 0.05)
                std::snprintf(percent, sizeof percent, "less than 0.1%%");
            EXPECT_EQ(glance.at("calls").change,
                      calls == callsBefore ? "the same as before, " + std::to_string(callsBefore)
                                           : std::string(calls > callsBefore ? "up " : "down ") + percent + " from " +
                                                 std::to_string(callsBefore));
            for (const char* id : {"hours", "callers", "members", "average", "median", "busiest-day", "new-callers"})
                EXPECT_NE(glance.at(id).change, "") << id;
            EXPECT_EQ(glance.at("not-counted").change, "");
        }
    }
}

// Calls on a few days of a span from 1990, every tenth day.
std::string callsOver(int days) {
    std::string calls;
    const auto from = std::chrono::sys_days(std::chrono::year(1990) / 1 / 1);
    for (int d = 0; d < days; d += 10) {
        const std::chrono::year_month_day date(from + std::chrono::days(d));
        char text[16];
        std::snprintf(text, sizeof text, "%02u-%02u-%02d", static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(date.year()) % 100);
        calls += callRecord(d % 20 == 0 ? "ANN ABLE" : "ZED ALPHA", text, "12:00:00", durationText(60 + d % 600));
    }
    return calls;
}

// The first day of the step that holds an ISO date: its week's Monday,
// its month, its year.
std::string stepOf(const std::string& date, const std::string& step) {
    if (step == "weeks") {
        const std::chrono::sys_days day{std::chrono::year(std::stoi(date.substr(0, 4))) /
                                        std::stoi(date.substr(5, 2)) / std::stoi(date.substr(8, 2))};
        const std::chrono::year_month_day monday(day - (std::chrono::weekday(day) - std::chrono::Monday));
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(monday.year()),
                      static_cast<unsigned>(monday.month()), static_cast<unsigned>(monday.day()));
        return text;
    }
    return step == "months" ? date.substr(0, 7) : step == "years" ? date.substr(0, 4) : date;
}

// The time chart's step follows the period's length (days up to 120,
// weeks up to two years, months up to ten, then years), and a history of
// months stands beside a chart of weeks or years; each step's figures are
// the days' added up.
TEST(HtmlReport, TheTimeChartsStepFollowsThePeriodsLength) {
    struct {
        int days;
        std::string step;
        bool months;
    } cases[] = {
        {111, "days", false}, {131, "weeks", false}, {701, "weeks", true}, {741, "months", false},
        {3641, "months", false}, {3661, "years", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days");
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), userRecord("ANN ABLE", 10));
        writeBytes(drives.path("B/CALR-TOS"), callsOver(c.days));
        const std::string html = page({});
        for (const char* step : {"days", "weeks", "months", "years"}) {
            const bool shown = step == c.step || (c.months && std::string(step) == "months");
            EXPECT_EQ(html.find("<table id=\"" + std::string(step) + "\">") != std::string::npos, shown) << step;
        }
        const Rows days = viewRows({}, {"days"}, {0, 1, 2});
        ASSERT_FALSE(days.empty());
        for (const std::string& step : {c.step, std::string(c.months ? "months" : "")}) {
            if (step.empty())
                continue;
            Rows summed;
            for (const auto& day : days) {
                const std::string at = stepOf(day[0], step);
                if (summed.empty() || summed.back()[0] != at)
                    summed.push_back({at, "0", "0"});
                summed.back()[1] = std::to_string(number(summed.back()[1]) + number(day[1]));
                summed.back()[2] = std::to_string(number(summed.back()[2]) + number(day[2]));
            }
            Rows got = tableRows(html, step);
            for (auto& row : got)
                row.resize(3);
            EXPECT_EQ(got, summed) << step;
        }
    }
}

// Every list of names on the page goes by the second word, then the first,
// accents and case aside, names that read alike by their bytes, ties of
// the top lists too; the exports keep the summary's order, by bytes.
TEST(HtmlReport, NamesGoInTheOrderAPersonExpects) {
    TempDrives drives;
    const std::vector<std::string> users = {"TOM ADAMS", "\x90MILE ADAMS", "anne adams", "EMILE ADAMS", "ZO\x89 BAKER",
                                            "AL ADAMSON"};
    const std::vector<std::string> strangers = {"\x8fSA \x99" "BERG", "OLA OBERG", "BO \xe1" "CH"};
    std::string usersFile, calls;
    for (const std::string& name : users)
        usersFile += userRecord(name, 10);
    for (const auto* list : {&users, &strangers})
        for (const std::string& name : *list)
            calls += callRecord(name, "03-02-87", "12:00:00", durationText(600));
    writeBytes(drives.path("A/USERS"), usersFile);
    writeBytes(drives.path("B/CALR-TOS"), calls);
    const std::string html = page({});
    const std::vector<std::string> byName = {"anne adams", "EMILE ADAMS", "\u00c9MILE ADAMS", "TOM ADAMS",
                                             "AL ADAMSON", "ZO\u00eb BAKER"};
    for (const char* table : {"users", "top-hours", "top-calls"}) {
        std::vector<std::string> names;
        for (const auto& row : tableRows(html, table))
            names.push_back(row.at(0));
        EXPECT_EQ(names, byName) << table;
    }
    std::vector<std::string> others;
    for (const auto& row : tableRows(html, "nonmembers"))
        others.push_back(row.at(0));
    EXPECT_EQ(others, (std::vector<std::string>{"\u00c5SA \u00d6BERG", "OLA OBERG", "BO \u00dfCH"}));
    // The exports, in the summary's order of keys by their bytes.
    std::vector<std::string> exported;
    for (const auto& row : viewRows({}, {"users"}, {0}))
        exported.push_back(row.at(0));
    EXPECT_EQ(exported, (std::vector<std::string>{"EMILE ADAMS", "TOM ADAMS", "\u00c9MILE ADAMS", "AL ADAMSON",
                                                  "ZO\u00eb BAKER", "anne adams"}));
}

}  // namespace
