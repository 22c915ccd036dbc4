// callstats html, end to end on the built program: the page stands alone
// (no script, nothing fetched), its names are the board's converted from
// code page 437 and escaped, and the figures of every table are those of
// the views, read back from the page row by row. The page from the history
// is the page from the CALR-TOS it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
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
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

// A user whose name holds markup, an escape byte and the characters HTML
// escapes, and a caller who is no user with code page 437 letters and
// markup: both call.
const std::string markupUser = "AL <script>\x1b&\"'";
const std::string markupStranger = "Z\x99" "E <b>BOLD</b>";

void layBoard(const TempDrives& drives) {
    const auto board = callsOfDays(3, 1, 28, 41);
    writeBytes(drives.path("A/USERS"), board.users + userRecord(markupUser, 10));
    writeBytes(drives.path("B/CALR-TOS"),
               board.calls + callRecord(markupUser, "03-05-87", "12:00:00", durationText(1000)) +
                   callRecord(markupStranger, "03-06-87", "13:00:00", durationText(2000)));
}

std::string page(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"html", "-o", "report.html"});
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
        // The caller who is no user, with Ö from code page 437.
        found = false;
        for (const auto& row : tableRows(html, "nonmembers"))
            found = found || row.at(0) == "Z\u00d6E <b>BOLD</b>";
        EXPECT_TRUE(found) << "the caller with markup in the name is not in the non-members' table";
        EXPECT_NE(html.find("<td class=\"name\">Z\u00d6E &lt;b&gt;BOLD&lt;/b&gt;</td>"), std::string::npos);
    }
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
        EXPECT_EQ(tableRows(html, "top-hours"), viewRows(arguments, {"top", "20", "--by", "hours"}, {1, 2, 3, 4}));
        EXPECT_EQ(tableRows(html, "top-calls"), viewRows(arguments, {"top", "20"}, {1, 2, 3, 4}));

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
        EXPECT_EQ(tableRows(html, "users"), called);

        // The non-members: everyone ranked by hours, less the members.
        Rows others;
        long otherCalls = 0, otherSeconds = 0;
        for (const auto& row : viewRows(arguments, {"top", "9999", "--by", "hours", "--all"}, {1, 2, 3, 4})) {
            if (members.contains(row[0]))
                continue;
            otherCalls += number(row[1]);
            otherSeconds += number(row[2]);
            if (others.size() < 50)
                others.push_back(row);
        }
        EXPECT_EQ(tableRows(html, "nonmembers"), others);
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

// The page from the history is the page from the CALR-TOS it was made
// from, byte for byte, whatever the period.
TEST(HtmlReport, ThePageFromTheHistoryIsThePageFromItsCalrTos) {
    TempDrives drives;
    layBoard(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    for (const std::vector<std::string>& period :
         {std::vector<std::string>{}, {"--since", "1987-03-27"}, {"--until", "1987-03-02"},
          {"--since", "1986-12-30", "--until", "1987-01-02"}}) {
        std::vector<std::string> fromHistory = period;
        fromHistory.insert(fromHistory.end(), {"--db", "CALLS.DB"});
        EXPECT_TRUE(sameText(page(fromHistory), page(period))) << (period.empty() ? "" : period[0]);
    }
}

}  // namespace
