// The commands of callstats, each a table or a text written to the report.
#pragma once

#include <optional>
#include <string>

#include "callstats/dates.h"
#include "callstats/figures.h"
#include "callstats/output.h"
#include "common/host/report.h"

namespace callstats {

struct Options {
    std::string command;
    Drives drives;
    EditionChoice edition;
    Style style;
    Period period;
    // top
    int topCount = 10;
    bool byHours = false;
    bool everyone = false;  // members and non-members
    std::optional<int> maxSecurity;
    bool utf8Bulletin = false;
    // The history: the views read it in place of CALR-TOS when it is named;
    // add writes it (CALLS.DB in the default drive when none is named).
    std::string database;
    bool fromHistory = false;
    // add --callers: the log scanned in place of CALR-TOS, as the operator
    // named it (it names the calls in the history), and as it is reached.
    std::string callersLog;
    std::string callersLogPath;
    // check --accept: the findings the operator accepts, the file as named
    // and as it is reached.
    std::string acceptFile;
    std::string acceptPath;
    // show: the file as the operator named it and as it is reached, its
    // last lines only when given, and whether it is UTF-8 rather than code
    // page 437.
    std::string shownFile;
    std::string shownFilePath;
    std::optional<int> lastLines;
    bool shownUtf8 = false;
    // The board's folder as -C named it ("" for the current directory), for
    // a command line a message suggests.
    std::string folder;
    // html: the page's title, the board's name ("": its folder's).
    std::string title;
};

// Each gives the exit status: 0 done, 1 a failure (named on standard error).
int usersCommand(const Options& options, host::ReportOutput& out);
int nonMembersCommand(const Options& options, host::ReportOutput& out);
int daysCommand(const Options& options, host::ReportOutput& out);
int hoursCommand(const Options& options, host::ReportOutput& out);
int weekdaysCommand(const Options& options, host::ReportOutput& out);
int lengthsCommand(const Options& options, host::ReportOutput& out);
int topCommand(const Options& options, host::ReportOutput& out);
int addCommand(const Options& options, host::ReportOutput& out);
int htmlCommand(const Options& options, host::ReportOutput& out);
int showCommand(const Options& options, host::ReportOutput& out);

// The tallies of the period, from the history when one is named, else from
// CALR-TOS's pass (the days', hours' and lengths' too when `breakdowns`);
// false, with the reason on standard error, when the summary would stop or
// the history cannot be read.
struct Tallies;
// Over the history, the callers' tallies are made only when
// `callerTallies`: the tables of days, hours and lengths list no caller.
bool tallies(const Options& options, bool nonMembers, bool breakdowns, Tallies& result, bool callerTallies = true);
// The same for the page, with its days before the period and the calls
// not counted (PageFigures).
struct PageFigures;
bool pageFigures(const Options& options, PageFigures& result);
// 0 when nothing would stop or skew a run, 1 when something would, 2 when
// the host failed.
int checkCommand(const Options& options, host::ReportOutput& out);

// One line on standard error, "callstats: TEXT".
void complain(std::string_view text);

// A failure of the host as the operator reads it, from its error number and
// the host's own words ("./A: No such file or directory"): a drive folder
// that is not in the board's folder (`folder`, as -C named it) says how to
// name the right one.
std::string hostFailureText(int number, std::string_view detail, std::string_view folder);

}  // namespace callstats
