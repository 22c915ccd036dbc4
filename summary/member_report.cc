// The member summary: USER-SUM's heading, lines and totals, the same on the
// screen, and the member list with page headings on the printer.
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

}  // namespace

void writeMemberSummary(Run& run) {
    suite::Screen& screen = run.screen;
    run.line = Line::reportOpen;
    screen.print({"Creating Summary ..."});
    screen.print({});
    suite::TextOutFile& report = run.files.openTextOut(sumFile, run.answers.sumDrive + ":USER-SUM");

    run.line = Line::reportHeading;
    std::string period = "For the period " + run.period.from + " thru " + run.period.thru;
    report.print({suite::dateText() + " Time Summary for MERIDOX USERS File"});
    report.print({period});
    report.print({" "});
    report.print({"NAME", Tab{27}, "CALLS   HOURS"});
    screen.print({suite::dateText() + " Time Summary for MERIDOX USERS File"});
    screen.print({period});
    screen.print({});

    suite::RecordFile& usersFileRef = run.files.records(usersFile);
    auto [userName, password, userSecurity] = usersFileRef.declareFields({31, 15, 2});
    const UserTable& users = run.table;
    bool printing = run.answers.memberHardCopy;
    for (int i = 1; i <= users.userCount; ++i) {
        run.line = Line::reportRead;
        usersFileRef.readRecord(users.userRecNo[i]);
        std::int16_t security = suite::twoByteInt(userSecurity.text());
        if (userName.text()[0] == '\0')
            continue;
        run.escCheck();
        float memberHours = users.userSeconds[i] / 3600.0f;
        if (printing) {
            if (run.pages.linesOnPage == 0)
                printPageHeading(run);
            run.line = Line::reportPrinterLine;
            run.printer.print({Using{recNoField}, Field(users.userRecNo[i]), Using{printerNameField},
                               Field(userName.text()), Using{printerCallsField}, Field(users.userCalls[i]),
                               Using{hoursField}, Field(memberHours), Using{securityField}, Field(security),
                               passwordMask});
            countOne(run.pages.linesOnPage);
            if (run.pages.linesOnPage == 56)
                run.pages.linesOnPage = 0;
        }
        if (memberHours >= 0.1f) {
            run.line = Line::reportLine;
            report.print({Using{nameField}, Field(userName.text()), Using{callsField}, Field(users.userCalls[i]),
                          Using{hoursField}, Field(memberHours)});
            screen.print({Using{nameField}, Field(userName.text()), Using{callsField}, Field(users.userCalls[i]),
                          Using{hoursField}, Field(memberHours), Using{securityField}, Field(security)});
        }
    }

    run.line = Line::reportTotals;
    run.addUpTotals(run.memberTotals);
    double memberHours = run.memberTotals.seconds / 3600;
    double nonMemberHours = run.nonMembers.totals.seconds / 3600;

    if (printing) {
        run.line = Line::reportPrinterTotals;
        run.printer.print({});
        run.printer.print({Using{recNoField}, Field(users.userCount), label("Member Totals", 14),
                           Using{totalCallsField}, Field(run.memberTotals.calls), Using{totalHoursField},
                           Field(memberHours), Using{run.edition.authTotalPrinterField}, Field(run.authTotal)});
        run.printer.print({Using{recNoField}, Field(run.nonMembers.nameCount), label("Non-member Totals", 10),
                           Using{totalCallsField}, Field(run.nonMembers.totals.calls), Using{totalHoursField},
                           Field(nonMemberHours)});
    }
    run.line = Line::reportTotals;
    report.print({" "});
    report.print({label("Member Totals", 13), Using{totalCallsField}, Field(run.memberTotals.calls),
                  Using{totalHoursField}, Field(memberHours)});
    report.print({label("Non-member Totals", 9), Using{totalCallsField}, Field(run.nonMembers.totals.calls),
                  Using{totalHoursField}, Field(nonMemberHours)});
    report.print({" "});
    report.print({" "});
    report.print({" "});
    screen.print({});
    screen.print({label("Member Totals", 13), Using{totalCallsField}, Field(run.memberTotals.calls),
                  Using{run.edition.memberHoursScreenField}, Field(memberHours),
                  Using{run.edition.authTotalScreenField}, Field(run.authTotal)});
    screen.print({label("Non-member Totals", 9), Using{totalCallsField}, Field(run.nonMembers.totals.calls),
                  Using{totalHoursField}, Field(nonMemberHours)});
}

}  // namespace summary
