// What the callstats harnesses share: a run of callstats in this process
// as its main() runs it, and the checks of what it wrote: JSON lines, CSV
// a spreadsheet opens safely, a page of markup with nothing active in it,
// no file touched but those it may write, the history as its tables hold it.
// A failed check aborts, as in fuzz_run.h.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_run.h"

namespace fuzzing {

// The format, edition and period a view is asked for, as both harnesses
// choose them: bits 4-5 of `choice` the format (text, csv, json, csv
// --raw), bit 6 the pruning edition at `minSecurity`; `period` bit 0
// --since the first day of 1981 + bits 2-4, bit 1 --until the last day of
// that year + bits 5-7. `arguments` says all of it to callstats.
struct ViewOptions {
    std::string format;
    bool raw = false;
    bool pruning = false;
    std::vector<std::string> arguments;
};
ViewOptions viewOptions(unsigned choice, unsigned minSecurity, unsigned period);

// callstats with `arguments` (the program's name is not among them) in the
// scratch board, its screen going to `screen`. An end other than its own
// (0, 1, 2 for check, 64) aborts.
CapturedRun runCallstats(const std::vector<std::string>& arguments, ScreenTo screen = ScreenTo::nowhere);

// Every line a JSON object whose keys are `keys`, in that order; with
// `more`, other keys may follow them.
void expectJsonLines(std::string_view text, const std::vector<std::string>& keys, bool more = false);

// check's findings as JSON lines, checked as expectJsonLines checks them
// (its keys `keys` first): whether any is not of severity "info", and
// whether any is a stop of the summary, one in USERS (or the copy of it the
// pruning makes) or CALR-TOS that is not hidden behind the end of usersum's
// pass or loading.
struct CheckSays {
    bool notInfo = false;
    bool stopsSummary = false;
};
CheckSays expectFindings(std::string_view lines, const std::vector<std::string>& keys);

// The rows of an RFC 4180 text (CR LF line ends, fields in double quotes
// where they hold a comma, a quote, a CR or an LF): the header `header`
// (or, with `more`, beginning with it), every row as many fields as the
// header, and, unless `raw`, no field that a spreadsheet would take for a
// formula (one beginning with "=", "+", "-", "@", a tab or a CR that is not
// a number). With `bom`, the UTF-8 byte order mark first. The rows, header
// first.
std::vector<std::vector<std::string>> expectCsv(std::string_view text, const std::vector<std::string>& header,
                                                bool raw, bool bom, bool more = false);

// A page that parses as HTML: a doctype, every element closed in the
// order opened (but the void ones), attributes in double quotes; no script
// of any kind (no script element, no attribute beginning with "on", no
// "javascript:" link, nothing embedded), and every "&", "<" and ">" of the
// text and the attributes escaped.
void expectSafePage(std::string_view page);

// Every file under the scratch board, by path, with what any write to it
// changes (its inode, mode, length and time of last change).
using Files = std::map<std::string, std::string>;
Files boardFiles();

// Aborts unless `after` differs from `before` only in the files named by
// `mayWrite` (made, changed or removed).
void expectOnlyWritten(const Files& before, const Files& after, const std::vector<std::string>& mayWrite);

// The first line where two texts part, in each, to say what differs.
std::string firstDifference(const std::string& one, const std::string& other);

// The history at `path` as its tables hold it, as text: each log that holds
// a call (numbered in the order of their ids, so that a log that holds
// none, which an add of a CALR-TOS naming no caller starts, counts for
// nothing), its counts, and its calls by place with their name field, bytes
// and reading; the callers with their counts.
std::string historyContents(const std::string& path);

}  // namespace fuzzing
