// callstats over a whole board made from a few bytes (fuzz/made_board.h),
// with records of the input's own laid over it: a command, a format, an
// edition and a period, the report on standard output, in a file -o names
// or on a terminal. After every run, what came out is checked: JSON lines
// with their table's keys, CSV a spreadsheet opens as text, a page with
// nothing active in it and all its text escaped; check names a stop in
// USERS or CALR-TOS (one not hidden behind the end of usersum's pass)
// exactly when the summary of the same edition stops on the board, and
// every view stops, writing no table, exactly when the summary does; no
// file is touched but the report's, and a run that fails leaves the old
// report as it was.
//
// The input, bytes from 0:
//   0      bits 0-3 the command (check, users, nonmembers, days, hours,
//          weekdays, lengths, top, top 30 --all --by hours, html; 10 to 15
//          check, users, html, top, nonmembers, days again); bits 4-5 the
//          format (text, csv, json, csv --raw); bit 6 --edition prune;
//          bit 7 --bom
//   1      --min-security, with the pruning edition
//   2      the period: bit 0 --since the first day of 1981 + bits 2-4,
//          bit 1 --until the last day of that year + bits 5-7
//   3      bits 0-1 where the report goes (standard output, -o, a terminal
//          whose locale is C, one whose locale is UTF-8); bit 2 an old
//          report lies where -o writes
//   4-13   the board (fuzz/made_board.h)
//   then   records laid over its files
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz/callstats_run.h"
#include "fuzz/made_board.h"

namespace {

constexpr std::size_t headerLength = 4 + fuzzing::boardDescriptionLength;
constexpr char reportPath[] = "C/report.out";

const std::vector<std::string> checkKeys = {"file",     "record", "offset", "field", "problem",
                                            "effect",   "severity", "seen", "action"};

struct View {
    std::vector<std::string> words;
    std::vector<std::string> columns;
};

const View views[] = {
    {{"check"}, checkKeys},
    {{"users"}, {"name", "record", "security", "calls", "seconds", "hours", "first_call", "last_call"}},
    {{"nonmembers"}, {"name", "calls", "seconds", "hours"}},
    {{"days"}, {"date", "calls", "seconds", "hours", "callers"}},
    {{"hours"}, {"hour", "calls", "seconds", "hours"}},
    {{"weekdays"}, {"weekday", "days", "calls", "seconds", "mean_calls", "mean_hours"}},
    {{"lengths"}, {"band", "from_seconds", "to_seconds", "calls", "seconds", "hours"}},
    {{"top"}, {"rank", "name", "calls", "seconds", "hours"}},
    {{"top", "30", "--all", "--by", "hours"}, {"rank", "name", "calls", "seconds", "hours"}},
    {{"html"}, {}},
};
constexpr unsigned again[] = {0, 1, 9, 7, 2, 3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerLength)
        return 0;
    fuzzing::enterScratchBoard();
    const unsigned choice = data[0] & 15;
    const View& view = views[choice < 10 ? choice : again[choice - 10]];
    const bool checking = view.words.front() == "check";
    const bool page = view.words.front() == "html";
    const unsigned minSecurity = data[1];
    const auto [format, raw, pruning, chosen] = fuzzing::viewOptions(data[0], minSecurity, data[2]);
    const bool bom = (data[0] & 128) && format == "csv" && !page;
    const unsigned outputTo = data[3] & 3;
    const bool oldReport = data[3] & 4;

    const auto [users, calls, callers] = fuzzing::layMadeBoard(
        data + 4, false, std::string_view(reinterpret_cast<const char*>(data) + headerLength, size - headerLength));
    fuzzing::put(reportPath, "an old report\n", oldReport && outputTo == 1);
    ::unlink("CALLS.DB");

    std::vector<std::string> arguments = chosen;
    if (bom)
        arguments.push_back("--bom");
    if (outputTo == 1)
        arguments.insert(arguments.end(), {"-o", reportPath});
    arguments.insert(arguments.end(), view.words.begin(), view.words.end());
    const auto screen = outputTo == 2   ? fuzzing::ScreenTo::terminal
                        : outputTo == 3 ? fuzzing::ScreenTo::utf8Terminal
                                        : fuzzing::ScreenTo::nowhere;

    const fuzzing::Files before = fuzzing::boardFiles();
    const std::string oldBytes = fuzzing::get(reportPath);
    const fuzzing::CapturedRun run = fuzzing::runCallstats(arguments, screen);
    const fuzzing::Files after = fuzzing::boardFiles();
    fuzzing::expectOnlyWritten(before, after, outputTo == 1 ? std::vector<std::string>{reportPath}
                                                            : std::vector<std::string>{});
    const bool terminal = screen != fuzzing::ScreenTo::nowhere;
    if (page && terminal) {
        if (run.status != 64 || !run.out.empty())
            fuzzing::fault("a page went to a terminal");
        return 0;
    }
    if (run.status == 64 || run.status == 2)
        fuzzing::fault("a run of good arguments on a readable board ended as a usage error or unable to read");
    const bool reported = run.status == 0 || (checking && run.status == 1);
    const std::string report = outputTo == 1 ? fuzzing::get(reportPath) : run.out;
    if (outputTo == 1) {
        if (!run.out.empty())
            fuzzing::fault("a run with -o wrote to standard output");
        if (!reported && report != oldBytes)
            fuzzing::fault("a run that made no report changed the old one");
    }

    // The summary of the same edition, worked out on its own.
    fuzzing::SummaryAnswers answers;
    answers.pruning = pruning;
    answers.minSecurity = pruning ? static_cast<int>(minSecurity) : 0;
    const std::optional<int> summary = fuzzing::summaryStatusOf(users, calls, answers);

    if (!checking) {
        if (summary && (run.status == 1) != (*summary != 0))
            fuzzing::fault(run.status == 1 ? "a view stopped where the summary does not"
                                           : "a view gave figures where the summary stops");
        if (run.status == 1) {
            if (outputTo != 1 && !report.empty())
                fuzzing::fault("a view that stopped wrote a table");
            return 0;
        }
    }
    if (page) {
        fuzzing::expectSafePage(report);
        return 0;
    }
    const bool table = format != "text";
    // check's JSON lines are read below.
    if (table && !(checking && format == "json")) {
        if (format == "json")
            fuzzing::expectJsonLines(report, view.columns, checking);
        else
            fuzzing::expectCsv(report, view.columns, raw, bom && !terminal, checking);
    }

    if (!checking)
        return 0;
    // check's findings as JSON lines, asked again in that format when
    // another was chosen.
    std::string lines = report;
    if (format != "json" || terminal) {
        std::vector<std::string> asJson = arguments;
        for (std::size_t i = 0; i < asJson.size(); ++i) {
            if (asJson[i] == "--format")
                asJson[i + 1] = "json";
            if (asJson[i] == "--raw" || asJson[i] == "--bom")
                asJson[i].clear();
            if (asJson[i] == "-o")
                asJson[i].clear(), asJson[i + 1].clear();
        }
        std::erase(asJson, std::string());
        const fuzzing::CapturedRun json = fuzzing::runCallstats(asJson);
        if (json.status != run.status)
            fuzzing::fault("check ended otherwise in another format");
        lines = json.out;
    }
    const fuzzing::CheckSays says = fuzzing::expectFindings(lines, checkKeys);
    const bool notInfo = says.notInfo, stops = says.stopsSummary;
    if (notInfo != (run.status == 1))
        fuzzing::fault("check's status is not that of its findings");
    if (summary && stops != (*summary != 0))
        fuzzing::fault(stops ? "check names a stop of the summary where the summary does not stop"
                             : "check names no stop where the summary stops");
    return 0;
}
