// The member summary: USER-SUM's heading, lines and totals, the same on the
// screen, and the member list with page headings on the printer.
#include "common/board_records.h"
#include "common/clock_text.h"
#include "common/conversions.h"
#include "summary/summary_run.h"

namespace summary {

using suite::Field;
using suite::Tab;
using suite::Using;

namespace {

constexpr std::string_view recNoField = "      ###      ";
constexpr std::string_view printerNameField = "\\                         \\";
constexpr std::string_view printerCallsField = " ###   ";
constexpr std::string_view securityField = " ####   ";
constexpr std::string_view passwordMask = "***************";

void printPageHeading(Run& run) {
    run.line = Line::reportPage;
    suite::Printer& printer = run.printer;
    printer.formFeed();
    countOne(run.pages.pageNumber);
    printer.print({suite::dateText(), Tab{21}, "Time summary for MERIDOX USERS", Tab{60}, suite::timeText(), Tab{72},
                   "PAGE ", run.pages.pageNumber});
    printer.print({Tab{21}, "For ", run.period.from, " thru ", run.period.thru});
    printer.print({});
    printer.print({});
    printer.print({"      NO#", Tab{16}, "NAME", Tab{43}, "CALLS    USED   AUTH  PASSWORD"});
    printer.print({});
}

// USER-SUM opened anew, its heading, and the same heading on the screen.
suite::TextOutFile& openReport(Run& run) {
    run.line = Line::reportOpen;
    run.screen.print({"Creating Summary ..."});
    run.screen.print({});
    suite::TextOutFile& report = run.files.openTextOut(sumFile, run.answers.sumDrive + ":USER-SUM");

    run.line = Line::reportHeading;
    std::string title = suite::dateText() + " Time Summary for MERIDOX USERS File";
    std::string period = "For the period " + run.period.from + " thru " + run.period.thru;
    report.print({title});
    report.print({period});
    report.print({" "});
    report.print({"NAME", Tab{27}, "CALLS   HOURS"});
    run.screen.print({title});
    run.screen.print({period});
    run.screen.print({});
    return report;
}

// The member list's line on the printer, with a page heading first when
// one is due.
void printMemberLine(Run& run, const Member& m) {
    if (run.pages.linesOnPage == 0)
        printPageHeading(run);
    run.line = Line::reportPrinterLine;
    run.printer.print({Using{recNoField}, Field(m.recNo), Using{printerNameField}, Field(m.name),
                       Using{printerCallsField}, Field(m.calls), Using{hoursField}, Field(m.hours),
                       Using{securityField}, Field(m.security), passwordMask});
    countOne(run.pages.linesOnPage);
    if (run.pages.linesOnPage == memberLinesPerPage)
        run.pages.linesOnPage = 0;
}

// A user with at least a tenth of an hour: a line in USER-SUM, and the same
// on the screen with the security level after it.
void reportMemberLine(Run& run, suite::TextOutFile& report, const Member& m) {
    run.line = Line::reportLine;
    report.print({Using{nameField}, Field(m.name), Using{callsField}, Field(m.calls), Using{hoursField},
                  Field(m.hours)});
    run.screen.print({Using{nameField}, Field(m.name), Using{callsField}, Field(m.calls), Using{hoursField},
                      Field(m.hours), Using{securityField}, Field(m.security)});
}

// Every loaded user in key order, read again from the loaded file: all of
// them on the printer when asked, those with a tenth of an hour in the
// report and on the screen.
void listMembers(Run& run, suite::TextOutFile& report) {
    forEachMember(run, [&](const Member& m) {
        run.escCheck();
        if (run.answers.memberHardCopy)
            printMemberLine(run, m);
        if (hasReportLine(m))
            reportMemberLine(run, report, m);
    });
}

// The member totals and pass 1's non-member totals, on the printer when
// the member list was printed, in the report and on the screen.
void writeMemberTotals(Run& run, suite::TextOutFile& report) {
    run.line = Line::reportTotals;
    run.addUpTotals(run.memberTotals);
    const CallTotals& members = run.memberTotals;
    const CallTotals& others = run.nonMembers.totals;
    double memberHours = members.seconds / 3600;
    double nonMemberHours = others.seconds / 3600;

    if (run.answers.memberHardCopy) {
        run.line = Line::reportPrinterTotals;
        run.printer.print({});
        run.printer.print({Using{recNoField}, Field(run.table.userCount), label("Member Totals", 14),
                           Using{totalCallsField}, Field(members.calls), Using{totalHoursField}, Field(memberHours),
                           Using{run.edition.authTotalPrinterField}, Field(run.authTotal)});
        run.printer.print({Using{recNoField}, Field(run.nonMembers.nameCount), label("Non-member Totals", 10),
                           Using{totalCallsField}, Field(others.calls), Using{totalHoursField},
                           Field(nonMemberHours)});
    }
    run.line = Line::reportTotals;
    report.print({" "});
    report.print({label("Member Totals", 13), Using{totalCallsField}, Field(members.calls), Using{totalHoursField},
                  Field(memberHours)});
    report.print({label("Non-member Totals", 9), Using{totalCallsField}, Field(others.calls),
                  Using{totalHoursField}, Field(nonMemberHours)});
    report.print({" "});
    report.print({" "});
    report.print({" "});
    run.screen.print({});
    run.screen.print({label("Member Totals", 13), Using{totalCallsField}, Field(members.calls),
                      Using{run.edition.memberHoursScreenField}, Field(memberHours),
                      Using{run.edition.authTotalScreenField}, Field(run.authTotal)});
    run.screen.print({label("Non-member Totals", 9), Using{totalCallsField}, Field(others.calls),
                      Using{totalHoursField}, Field(nonMemberHours)});
}

}  // namespace

bool hasReportLine(const Member& m) { return m.hours >= 0.1f; }

void writeMemberSummary(Run& run) {
    suite::TextOutFile& report = openReport(run);
    listMembers(run, report);
    writeMemberTotals(run, report);
}

}  // namespace summary
