// The callstats run, for its main() and for the fuzzing harnesses that
// drive it in the same process.
#include "callstats/run_callstats.h"

#include <CLI/CLI.hpp>

#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "callstats/commands.h"
#include "callstats/history.h"
#include "common/error_numbers.h"
#include "common/host/clock.h"
#include "common/host/report.h"
#include "common/host/terminal.h"
#include "common/program_arguments.h"

namespace {

using callstats::Date;
using callstats::Format;
using callstats::Options;

constexpr int usageError = suite::usageError;

const char* const description =
    "Checks, exports and breaks down a MERIDOX board's figures, as usersum and userprune count them, without a "
    "dialogue. It only reads the board's CALLERS, USERS and CALR-TOS (on the drives named, folders of the board's "
    "folder) and writes to standard output, or to the file -o names.";

const char* const footer =
    "Dates are ISO (2026-12-24), today, yesterday or -Ndays, from 1980 to 2079: CALR-TOS's two-digit years 80-99 "
    "are 19xx and 00-79 20xx. Exit status: 0 done; 1 a failure, named on standard error (check: 1 when something "
    "would stop or change a run, and is not accepted); 2 check could not read a file; 64 a usage error. See "
    "callstats(1).";

// A drive letter typed as an option: one letter, either case.
std::string driveOption(std::string& value) {
    // The ranges are spelled out so that the locale has no say in what a letter is. The text
    // returned is what CLI11 reports as the error.
    if (value.size() != 1 || !((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
        return "a drive is one letter, A to Z";
    // CLI11 hands the value over by reference, and transform keeps the change: "b" is stored as
    // "B".
    if (value[0] >= 'a')
        value[0] = static_cast<char>(value[0] - 'a' + 'A');
    // An empty text tells CLI11 that the value is good.
    return {};
}

Date today() {
    host::LocalTime now = host::localTimeNow();
    return Date{now.year, now.month, now.day};
}

// What parse fills and run uses. The commands get the options alone; the output path and the
// folder are dealt with by run.
struct Parsed {
    Options options;
    std::string outputPath;
    std::string folder;
};

// The command line as a CLI11 application; an exit status when the run
// ends there (--help, --version, a usage error). Kept whole: every option
// is declared here once, in the order --help lists them.
std::optional<int> parse(int argc, char** argv, Parsed& parsed) {
    CLI::App app(description, "callstats");
    app.footer(footer);
    app.set_version_flag("--version", std::string("callstats (MERIDOX call summary suite) ") +
                                          std::string(suite::suiteVersion()));
    // Exactly one command: none, or two, is a usage error from CLI11, and the code after the parse
    // counts on it.
    app.require_subcommand(1, 1);
    // Lets the options declared on the application follow the command too, as in "callstats users
    // --format csv".
    app.fallthrough();
    Options& o = parsed.options;
    // CLI11 keeps references to these and fills them during app.parse; until then they hold the
    // defaults.
    std::string callers = "A", users = "A", calls = "B";
    std::string format = "text", edition = "plain", since, until;
    // Optional, so that a level of 0 typed by the operator can be told from none given.
    std::optional<int> minSecurity;
    app.add_option("-C", parsed.folder, "the board's folder (the default drive); the current directory by default");
    app.add_option("--callers-drive", callers, "the drive of CALLERS (A)")->transform(CLI::Validator(driveOption, "LETTER"));
    app.add_option("--users-drive", users, "the drive of USERS (A)")->transform(CLI::Validator(driveOption, "LETTER"));
    app.add_option("--calls-drive", calls, "the drive of CALR-TOS (B)")->transform(CLI::Validator(driveOption, "LETTER"));
    app.add_option("-o", parsed.outputPath,
                   "write to this file (replaced once the report is whole; never a file of the board or the history)");
    app.add_option("--format", format, "text, csv (RFC 4180) or json (one object a line)")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    // The option is kept as well as its text, because only its count tells "--since" given empty
    // from no --since at all.
    CLI::Option* sinceOption = app.add_option("--since", since, "count the calls from this date on");
    CLI::Option* untilOption = app.add_option("--until", until, "count the calls up to this date");
    app.add_option("--edition", edition, "plain (usersum's figures) or prune (userprune's)")
        ->check(CLI::IsMember({"plain", "prune"}));
    app.add_option("--min-security", minSecurity, "with --edition prune: the users below it are left out");
    app.add_flag("--raw", o.style.raw, "keep a CSV name that a spreadsheet would take for a formula as it is");
    app.add_flag("--bom", o.style.bom, "with --format csv: a UTF-8 byte order mark first, for spreadsheet programs");
    app.add_option("--title", o.title, "html: the page's title, the board's name (its folder's name by default)");
    CLI::Option* databaseOption =
        app.add_option("--db", o.database,
                       "the history (add writes CALLS.DB in the board's folder by default); check checks it too, and "
                       "the other commands read it in place of CALR-TOS");

    CLI::App* check = app.add_subcommand("check", "every record that would stop a run or change its figures");
    CLI::Option* acceptOption =
        check->add_option("--accept", o.acceptFile,
                          "the findings accepted, JSON lines as check --format json writes them: left out, and "
                          "exit 1 only for the others")
            ->type_name("FILE");
    CLI::App* add =
        app.add_subcommand("add", "store the calls of CALR-TOS (or of a callers log, --callers) in the history, each once");
    CLI::Option* logOption =
        add->add_option("--callers", o.callersLog,
                        "a callers log (the old one the board kept at its rotation, or the live one), scanned as "
                        "callscan scans it, in place of CALR-TOS")
            ->type_name("FILE");
    app.add_subcommand("html", "one self-contained page of the figures, with charts (use with -o)");
    app.add_subcommand("users", "the members' table: every user, with calls, seconds and hours");
    app.add_subcommand("nonmembers", "the non-members' table of the non-member summary");
    app.add_subcommand("days",
                       "calls, seconds and distinct callers for every date from the period's first call to its last");
    app.add_subcommand("hours", "calls by the hour of the logon");
    app.add_subcommand("weekdays", "calls per occurrence of each weekday");
    app.add_subcommand("lengths", "calls by their length");
    CLI::App* top = app.add_subcommand("top", "the top callers, as a bulletin to post on the board");
    top->add_option("N", o.topCount, "how many (10)")->check(CLI::Range(1, 9999));
    std::string by = "calls";
    top->add_option("--by", by, "calls or hours")->check(CLI::IsMember({"calls", "hours"}));
    top->add_flag("--all", o.everyone, "the callers who are not users too");
    top->add_option("--max-security", o.maxSecurity, "leave out the users above this security level");
    top->add_flag("--utf8", o.utf8Bulletin, "the bulletin in UTF-8 (code page 437 by default)");
    CLI::App* show = app.add_subcommand("show", "a file (a log, a screen kept in a file) as the screen shows it");
    show->add_option("FILE", o.shownFile, "the file, in code page 437 as the screens are")->required();
    show->add_option("--tail", o.lastLines, "only its last N lines")->check(CLI::Range(0, std::numeric_limits<int>::max()));
    show->add_flag("--utf8", o.shownUtf8, "the file is UTF-8, as callstats writes: its characters kept as they are");

    try {
        // CLI11 reports --help and --version as exceptions too, of types derived from ParseError,
        // so their handlers must stand before its handler or both would end as usage errors.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help that could not be written is a failure, so a full disk or a closed pipe shows in
        // the exit status.
        return host::writeStandardOutput(app.help()) ? 0 : 1;
    } catch (const CLI::CallForVersion& e) {
        return host::writeStandardOutput(std::string(e.what()) + "\n") ? 0 : 1;
    } catch (const CLI::ParseError& e) {
        host::writeStandardError("callstats: " + std::string(e.what()) + "; see callstats --help\n");
        return usageError;
    }
    // Given empty, as an unset variable of a script gives it, it names no
    // history: taken for the default, the run would use another file.
    if (databaseOption->count() > 0 && o.database.empty()) {
        host::writeStandardError("callstats: --db names no file (without --db the history is CALLS.DB in the board's "
                                 "folder); see callstats --help\n");
        return usageError;
    }
    // front() has an element because the parse went through only with one command.
    o.command = app.get_subcommands().front()->get_name();
    // An empty name would otherwise read as no --callers, and add would store the calls of
    // CALR-TOS instead.
    if (logOption->count() > 0 && o.callersLog.empty()) {
        host::writeStandardError("callstats: --callers names a callers log; see callstats --help\n");
        return usageError;
    }
    // Likewise an empty name would pass for no list, and findings already accepted would count
    // again.
    if (acceptOption->count() > 0 && o.acceptFile.empty()) {
        host::writeStandardError("callstats: --accept names a file of accepted findings; see callstats --help\n");
        return usageError;
    }
    // The other commands read the history in place of CALR-TOS. For add it is the file written,
    // and for check one more file to check, so --db does not change where those two take their
    // calls from.
    o.fromHistory = !o.database.empty() && o.command != "add" && o.command != "check";
    // Each text is one letter here, either the default or one that driveOption let through.
    o.drives = {callers[0], users[0], calls[0]};
    // The parse admits only the three names, so what is neither csv nor json is text.
    o.style.format = format == "csv" ? Format::csv : format == "json" ? Format::json : Format::text;
    o.byHours = by == "hours";
    o.edition.pruning = edition == "prune";
    // Refused rather than ignored: the operator would take the figures for those without the low
    // users, while the plain edition leaves nobody out by level.
    if (minSecurity && !o.edition.pruning) {
        host::writeStandardError("callstats: --min-security goes with --edition prune; see callstats --help\n");
        return usageError;
    }
    o.edition.minSecurity = minSecurity.value_or(0);
    // add, html and show write no table, whatever the format.
    if (o.style.bom &&
        (o.style.format != Format::csv || o.command == "add" || o.command == "html" || o.command == "show")) {
        host::writeStandardError("callstats: --bom goes with --format csv, for a table; see callstats --help\n");
        return usageError;
    }
    std::optional<Date> sinceDate, untilDate;
    // Both dates go through the same checks. The tuples carry pointers, so that the results land
    // in sinceDate and untilDate rather than in copies.
    for (auto [option, text, date, name] : {std::tuple{sinceOption, &since, &sinceDate, "--since"},
                                            std::tuple{untilOption, &until, &untilDate, "--until"}}) {
        // Given empty, as an unset variable of a script gives it, it is no date.
        if (option->count() == 0)
            continue;
        *date = callstats::typedDate(*text, today());
        // An empty date, for an option that was given, is a mistake to report; left alone it would
        // open the period on that side without a word.
        if (!*date) {
            host::writeStandardError("callstats: " + std::string(name) + " " + *text +
                                     ": not a date (2026-12-24, today, yesterday, -7days)\n");
            return usageError;
        }
        if (!callstats::boardCanHold(**date)) {
            host::writeStandardError("callstats: " + std::string(name) + " " + *text +
                                     ": outside 1980-01-01 to 2079-12-31, the dates CALR-TOS's two-digit years "
                                     "hold\n");
            return usageError;
        }
    }
    // Equal dates pass, as a period of one day; both must be given for there to be an order to
    // check.
    if (sinceDate && untilDate && *sinceDate > *untilDate) {
        host::writeStandardError("callstats: --since " + callstats::isoText(*sinceDate) + " is after --until " +
                                 callstats::isoText(*untilDate) + ": the period holds no day\n");
        return usageError;
    }
    // Either date may still be empty here, when its option was not given.
    o.period = callstats::Period(sinceDate, untilDate);
    // No status means that the command line is good and the run goes on.
    return std::nullopt;
}

// The order matters: first the paths are resolved from the starting folder, then the folder
// changes, then the report is checked against the files in use, and only then does the command
// run. Failures of the host and of memory become exit statuses at the end.
int run(Parsed& parsed) {
    const Options& o = parsed.options;
    const bool checking = o.command == "check";
    // For check, 1 already means that there are findings, so its failures need the next number.
    const int failed = checking ? 2 : 1;
    try {
        // The report's file is named from where callstats was started; the
        // board is then the folder -C names.
        std::optional<host::ReportOutput> file;
        if (!parsed.outputPath.empty())
            file.emplace(parsed.outputPath);
        // The copy gets the resolved paths, while o keeps what was typed; the tests below for
        // whether --db was given look at o.
        Options options = o;
        // These four must come before changeDirectory: a relative path means the folder callstats
        // was started in, and after the change it would lead into the board's.
        options.database = host::fromHere(o.database);
        options.callersLogPath = host::fromHere(o.callersLog);
        options.acceptPath = host::fromHere(o.acceptFile);
        options.shownFilePath = host::fromHere(o.shownFile);
        options.folder = parsed.folder;
        if (!parsed.folder.empty())
            host::changeDirectory(parsed.folder);
        // The history and its companions are never the report, whether or
        // not this command reads them; a FIFO named for it would hold
        // SQLite's open for ever.
        const bool historyNamed = !o.database.empty() || o.command == "add";
        // The names a report may not take: the database and the files SQLite keeps beside it.
        std::vector<std::string> historyFiles;
        if (file || historyNamed) {
            // Asked for after the change of folder, since the default history lies in the board's
            // folder.
            const std::string history = callstats::historyPath(options.database);
            if (historyNamed)
                host::refuseUnlessPlainFile(history);
            // SQLite uses -wal and -shm in its write-ahead mode and -journal otherwise; all are
            // listed, whichever mode the history is in.
            historyFiles = {history, history + "-wal", history + "-shm", history + "-journal"};
            // The board's own history too, which the nightly add makes,
            // when --db names another.
            if (!o.database.empty()) {
                const std::string board = callstats::historyPath("");
                for (const char* part : {"", "-wal", "-shm", "-journal"})
                    historyFiles.push_back(board + part);
            }
        }
        host::ReportOutput standardOutput;
        // From here on the code need not know whether the report goes to a file or to standard
        // output.
        host::ReportOutput& out = file ? *file : standardOutput;
        // The files the run reads are never its report either.
        std::vector<std::string> read;
        for (const std::string* path : {&options.callersLogPath, &options.acceptPath})
            if (!path->empty())
                read.push_back(*path);
        // Comes before the command, so that a clash of names is found while nothing has been
        // written.
        out.claim(historyFiles, read);
        // The style is completed here, not in parse, because it depends on where the output turned
        // out to go.
        options.style.terminal = out.isTerminal();
        // A page of markup is nothing to read on a terminal: refused before
        // the board is read.
        if (o.command == "html" && options.style.terminal) {
            callstats::complain("html writes a page, not text for a terminal: use -o FILE (or a pipe)");
            return usageError;
        }
        options.style.utf8 = host::localeIsUtf8();
        using Command = int (*)(const Options&, host::ReportOutput&);
        // The keys must match the names given to add_subcommand in parse. A command declared there
        // but absent here makes at() throw std::out_of_range, which neither handler below catches.
        static const std::map<std::string, Command> commands{
            {"check", callstats::checkCommand},       {"users", callstats::usersCommand},
            {"nonmembers", callstats::nonMembersCommand}, {"days", callstats::daysCommand},
            {"hours", callstats::hoursCommand},       {"weekdays", callstats::weekdaysCommand},
            {"lengths", callstats::lengthsCommand},   {"top", callstats::topCommand},
            {"add", callstats::addCommand},           {"html", callstats::htmlCommand},
            {"show", callstats::showCommand},
        };
        // Every command has the same signature and returns the exit status; it gets the options
        // with the paths resolved.
        int status = commands.at(o.command)(options, out);
        // A report the command made replaces the -o file (check's findings,
        // 1, are its report); after a failure the old file stays as it was.
        if (status < failed)
            out.putInPlace();
        else
            out.flush();
        return status;
    } catch (const suite::SuiteError& error) {
        // The folder goes along so that the message can name the board the failure belongs to.
        callstats::complain(callstats::hostFailureText(error.number, error.hostDetail, parsed.folder));
        return failed;
    } catch (const std::bad_alloc&) {
        // Given too little memory outside the pass, which says so itself: an
        // add's transaction is given up, and the report is not replaced.
        callstats::complain("out of memory");
        return failed;
    }
}

}  // namespace

// Shared state is kept out of it: each call has a Parsed of its own, which matters where one
// process calls this many times.
int callstats::runCallstats(int argc, char** argv) {
    Parsed parsed;
    // The optional is tested for holding a value, not for the value itself, so the 0 of --help
    // also ends the run here.
    if (std::optional<int> done = parse(argc, argv, parsed))
        return *done;
    return run(parsed);
}
