// Whole runs of usersum and userprune in a scratch folder with drive
// folders: USERS, CALR-TOS and the typed answers go in; the screen
// transcript, USER-SUM, LPT1.PRN and USERS.WRK come out and are compared
// byte for byte, with today's date and the time of day masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"

namespace {

using namespace std::string_literals;
using testing_support::errorStop;
using testing_support::join;
using testing_support::masked;
using testing_support::padded;
using testing_support::sameText;
using testing_support::readBytes;
using testing_support::runProgram;
using testing_support::TempDrives;
using testing_support::writeBytes;

// Which of the two programs a test runs. The value picks the program name, the extra question in
// the dialogue and the expected texts. usersum loads USERS itself; userprune first copies the
// records it keeps to USERS.WRK on the default drive and loads that copy, so record numbers and
// the set of members can differ between the two for the same board. Tests of shared behaviour loop
// over both values.
enum class Edition { usersum, userprune };

// Anything that is not usersum gives "userprune", so a third enumerator would need a branch of its
// own here and in the other helpers that test for a single edition.
const char* programOf(Edition edition) { return edition == Edition::usersum ? "usersum" : "userprune"; }

// A cleared screen shows up in the transcript as a form feed. The printer texts use the same byte
// as a literal "\f" at the start of a page; they don't go through this constant, since there it
// means a new sheet.
const std::string clear = "\f";
// The PASSWORD column of the member list holds fifteen stars, as many as the password field has
// bytes. userRecord gives each user a password of the form PW1, so a run that printed the real one
// would fail the comparison.
const std::string stars(15, '*');
// Today's date and the time of day stand in the outputs as these.
const std::string today(testing_support::maskedDate);
const std::string now(testing_support::maskedTime);

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// A number right-aligned in `width` columns.
std::string right(long value, int width) {
    // The width is a minimum: snprintf pads a short number on the left but doesn't cut a long one,
    // so right(5, 3) is two blanks and a 5, while right(1000, 3) is all four digits. Callers that
    // build fixed columns must pass values that fit.
    char text[32];
    std::snprintf(text, sizeof text, "%*ld", width, value);
    return text;
}

// A USERS record: UserName (31), UserPassword (15), UserSecurity (2, low
// byte first) and 80 reserved bytes. `mark` gives each record a password
// and reserved bytes of its own, control bytes and byte 26 among them, so
// a copy that changes or drops any byte shows.
std::string userRecord(std::string_view name, int security, int mark = 0) {
    // The fields add up to 31 + 15 + 2 + 80 = 128 bytes, the record size the tests on file length
    // count with. A name passed here should take no more than the 31 columns of its field, or the
    // bytes behind it move.
    std::string record = padded(name, 31) + padded("PW" + std::to_string(mark), 15);
    // The security is split by hand so the byte order doesn't depend on the host. 300 becomes 44
    // and 1, since 300 = 1 * 256 + 44; 256 becomes 0 and 1; -1 becomes 255 and 255. The pruning
    // tests rely on these pairs, because pruning looks at the low byte alone.
    record += static_cast<char>(security & 0xFF);
    record += static_cast<char>((security >> 8) & 0xFF);
    // Byte k is (mark * 53 + k * 7) modulo 256. As 7 is odd, the 80 values within one record are
    // all different, so swapped or shifted bytes show up. For mark 4, byte 10 is 212 + 70 = 282,
    // which is kept as 26: a copy that took 26 for the end of the file would stop inside JIM
    // NEWUSER's record.
    for (int k = 0; k < 80; ++k)
        record += static_cast<char>((mark * 53 + k * 7) & 0xFF);
    return record;
}

// A CALR-TOS record: CallerName (33), CallDate (8), two blanks, CallItem
// (8), two blanks, CarriedTail (9), CR, LF.
std::string tos(std::string_view name, std::string_view date, std::string_view tail) {
    // The time of the call is the same for all records, since no test here varies it. The fields
    // make 33 + 8 + 2 + 8 + 2 + 9 + 2 = 64 bytes a record.
    return testing_support::callRecord(name, date, "12:00:00", tail);
}

// A CarriedTail: hours part (2), minutes part (4), seconds part (3).
std::string tail(int hours, int minutes, int seconds) {
    // The result has nine characters as long as each part fits its columns: tail(0, 5, 59) is " 0
    // 5 59", which stands for 359 seconds. A larger part would widen the string and push the line
    // end out of its place in the record.
    char text[16];
    std::snprintf(text, sizeof text, "%2d%4d%3d", hours, minutes, seconds);
    return text;
}
// A call that carries no time at all, which is not the same as tail(0, 0, 0) with its written
// zeros. The expected texts leave such a call out of the echoed names, the counts and the totals,
// yet its date still widens the reporting period.
const std::string noTime = blanks(9);

// USER-SUM as text: its bytes before the end-of-file byte 26, masked. The
// closed file is the text, the 26 and filler up to whole 128-byte blocks.
std::string reportText(const TempDrives& drives, std::string_view relative = "C/USER-SUM") {
    // The default path matches the answer "C" to the USER-SUM question. Both failures below are
    // non-fatal and return a value, because gtest's ASSERT macros can only be used in functions
    // returning void; the caller's comparison then fails as well and shows what was wanted.
    auto file = drives.path(relative);
    if (!std::filesystem::exists(file)) {
        ADD_FAILURE() << file << " is missing";
        return "";
    }
    std::string bytes = readBytes(file);
    // The first byte 26 ends the text, so what follows it is not compared; only the total length
    // is checked. Without such a byte the whole file is returned, so the mismatch shows what was
    // really written.
    std::size_t end = bytes.find('\x1a');
    if (end == std::string::npos) {
        ADD_FAILURE() << file << " has no end-of-file byte";
        return masked(bytes);
    }
    // Adding 127 before the division rounds the text and its end byte up to whole blocks. A text
    // of 127 bytes gives 255 / 128 = 1 block, as the 26 takes the last place; a text of 128 bytes
    // gives 256 / 128 = 2 blocks. The raw bytes are measured here, so masking can't affect the
    // length.
    EXPECT_EQ(bytes.size(), (end + 1 + 127) / 128 * 128) << file;
    return masked(bytes.substr(0, end));
}

// What reached the printer, masked.
std::string printed(const TempDrives& drives) {
    // The printout lands beside the drive folders, not inside one of them. A missing file is a
    // failure here, so a test that expects no printing must check for that itself or call
    // expectPrinted.
    auto file = drives.path("LPT1.PRN");
    if (!std::filesystem::exists(file)) {
        ADD_FAILURE() << "nothing was printed";
        return "";
    }
    return masked(readBytes(file));
}

// What reached the printer is `want`; with `want` empty, no LPT1.PRN was
// made at all.
void expectPrinted(const TempDrives& drives, const std::string& want, std::string_view what) {
    // An empty `want` demands that the file is absent, so a run that made LPT1.PRN and wrote
    // nothing to it would fail too. The unbraced EXPECT lines around the else are fine: gtest
    // builds its macros so that they don't capture it.
    if (want.empty())
        EXPECT_FALSE(std::filesystem::exists(drives.path("LPT1.PRN"))) << what;
    else
        EXPECT_EQ(printed(drives), want) << what;
}

// `text` up to and including the first `marker`: what a run stopped just
// after that point has left.
std::string upTo(const std::string& text, const std::string& marker) {
    // The first match decides, so the marker must not occur earlier in the text. In usersum's full
    // screen the line of non-member totals appears twice with the same numbers; a cut at that line
    // means the one under the member totals.
    std::size_t at = text.find(marker);
    // Without this test npos + marker.size() would wrap round to a small number, and the caller
    // would compare against a short prefix with no hint of the cause.
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << marker << "\" in the expected text";
        return text;
    }
    return text.substr(0, at + marker.size());
}

// The typed answers, one a line, and the screen they leave: the title, then
// each prompt with "? " and the answer echoed after it.
struct Dialogue {
    // Each answer ends with a line feed. Tests append further keys behind the last one; the
    // program takes those one at a time when it polls the keyboard during its work.
    std::string keys;
    std::string screen;
};
// Builds the keys and the expected echo from the same answers, so the two can't drift apart. Fewer
// answers than prompts are allowed: when the non-member summary is refused, the question about
// printing it isn't asked, and the list of answers ends one earlier.
Dialogue dialogue(Edition edition, const std::vector<std::string>& answers) {
    std::vector<std::string> prompts = {
        "USERS file is on drive: ",
        "CALR-TOS file is on drive: ",
        "USER-SUM file will be on drive: ",
        "Do you want a member list on hard copy? (Y/N)",
        "Do you want a non-member summary (Y/N)",
        "Do you want non-members on hard copy? (Y/N)",
    };
    // userprune asks for the minimum security as its second question, directly after the drive of
    // USERS. This is why tests that share answers between the editions insert an extra entry at
    // begin() + 1; an entry put elsewhere would answer the wrong questions.
    if (edition == Edition::userprune)
        prompts.insert(prompts.begin() + 1, "Delete USERS with security less than: ");
    Dialogue dialogue{"", clear + "MERIDOX USERS File Sort and Time on System Summary\n\n"};
    for (std::size_t n = 0; n < answers.size(); ++n) {
        dialogue.keys += answers[n] + "\n";
        // at() throws if a test gives more answers than there are prompts, which ends that test
        // instead of building a wrong screen.
        dialogue.screen += prompts.at(n) + "? " + answers[n] + "\n";
    }
    return dialogue;
}

// The closing notice of a stopped run: an empty line, the line number and another empty line.
// escStop has this form with 1010, and tooBig ends in it with 325.
std::string stopNotice(int line) { return "\nSTOP in line " + std::to_string(line) + "\n\n"; }
const std::string escStop = "\nSTOP in line 1010\n\n";
const std::string tooBig = "USERS file too big\n\nSTOP in line 325\n\n";

// The printer's member page heading. From page 10 on the page number's
// trailing blank lands in column 80: the printer ends that line itself,
// and the line end of the list leaves an empty line under it.
std::string memberPageHeading(int page, std::string_view from, std::string_view thru) {
    // The form feed is followed by its own line end, so the heading text starts on the second line
    // of the sheet. `from` and `thru` may be empty: with no calls read the line is "For  thru ",
    // with two blanks in the middle. The counts of lines a page in the tests below are counts of
    // members, without these heading lines.
    return "\f\r\n" + today + blanks(10) + "Time summary for MERIDOX USERS" + blanks(9) + now + blanks(4) + "PAGE  " +
           std::to_string(page) + " \r\n" + (page >= 10 ? "\r\n" : "") + blanks(20) + "For " + std::string(from) +
           " thru " + std::string(thru) + "\r\n\r\n\r\n" + "      NO#" + blanks(6) + "NAME" + blanks(23) +
           "CALLS    USED   AUTH  PASSWORD\r\n\r\n";
}

// Unlike the member heading this one carries no date, time or page number, so it is the same text
// on each page of the list.
std::string nonMemberPageHeading(std::string_view from, std::string_view thru) {
    return "\f\r\n    Non-member Summary\r\n    For " + std::string(from) + " thru " + std::string(thru) +
           "\r\n\r\n\r\n" + blanks(9) + "NAME" + blanks(18) + "CALLS   HOURS\r\n\r\n";
}

// ---------------------------------------------------------------------------
// The small board of both full runs.
//
// USERS: JOHN DOE (security 30), ANN LEE (5), SYSOP (300: low byte 44), JIM
// NEWUSER (50, never loaded), MARY ANN JONES (20), a name led by a blank
// (40), BOB SMITH (15).
// CALR-TOS: JOHN DOE twice, BOB SMITH, ANN LEE for 359 seconds, ZED ZULU for
// 360, SYSOP, john doe, AL ROY for 359, KIM PARK for no time, ZED ZULU
// again, a name led by a blank that ends the calls, and a JOHN DOE call
// behind it that is never read.

const std::vector<std::string> smallUsers = {
    userRecord("JOHN DOE", 30, 1),        userRecord("ANN LEE", 5, 2),    userRecord("SYSOP", 300, 3),
    userRecord("JIM NEWUSER", 50, 4),     userRecord("MARY ANN JONES", 20, 5), userRecord(" BLANK LED", 40, 6),
    userRecord("BOB SMITH", 15, 7),
};

// The drives match the first answers of the full runs: USERS on A and CALR-TOS on B, with USER-SUM
// to be made on C. The records are joined with nothing between them, as CALR-TOS records already
// carry their own CR and LF and USERS records have a fixed length.
void writeSmallBoard(const TempDrives& drives) {
    writeBytes(drives.path("A/USERS"), join(smallUsers));
    writeBytes(drives.path("B/CALR-TOS"), join({
                                              tos("JOHN DOE", "03-14-87", tail(0, 30, 0)),
                                              tos("JOHN DOE", "03-15-87", tail(0, 10, 0)),
                                              tos("BOB SMITH", "03-15-87", tail(0, 20, 0)),
                                              tos("ANN LEE", "03-16-87", tail(0, 5, 59)),
                                              tos("ZED ZULU", "03-16-87", tail(0, 6, 0)),
                                              tos("SYSOP", "03-16-87", tail(0, 1, 0)),
                                              tos("john doe", "03-17-87", tail(1, 0, 0)),
                                              tos("AL ROY", "03-17-87", tail(0, 5, 59)),
                                              tos("KIM PARK", "03-17-87", noTime),
                                              tos("ZED ZULU", "03-17-87", tail(0, 12, 0)),
                                              tos(" STOP HERE", "03-18-87", tail(0, 10, 0)),
                                              tos("JOHN DOE", "03-19-87", tail(0, 10, 0)),
                                          }));
}

// What one run should leave, in the form the helpers return it: the masked screen from the title
// on, USER-SUM up to its end byte, and the masked printout. Screen lines end in LF alone, those of
// the report and the printer in CR LF.
struct Expected {
    std::string screen;
    std::string report;
    std::string printer;
};

// The order is that of the prompts: the drives of USERS, CALR-TOS and USER-SUM, then member list
// on paper, non-member summary, non-members on paper.
const std::vector<std::string> usersumAllYes = {"A", "B", "C", "Y", "Y", "Y"};
// The same choices with a minimum security of 10 as the second answer. On the small board this
// deletes ANN LEE, whose security is 5, and nobody else.
const std::vector<std::string> userpruneAllYes = {"A", "10", "B", "C", "Y", "Y", "Y"};

// The lines and headings both full runs share, each built once; the runs
// below differ only in what they list and total.
const std::string period = "03-14-87 thru 03-17-87";

// A text right-aligned in `width` columns.
std::string rightText(std::string_view text, std::size_t width) {
    // The comparison comes before the subtraction because both sizes are unsigned: a text longer
    // than the field would otherwise ask for an enormous number of blanks. Such a text is returned
    // whole, without padding.
    return blanks(width > text.size() ? width - text.size() : 0) + std::string(text);
}

// A member's line on the screen: name, calls, hours and security level.
std::string screenMember(std::string_view name, int calls, std::string_view hours, int security) {
    // Hours are passed as text, so the expected rounding is written out in each test and not
    // calculated the way the program does it. JOHN DOE's 30 and 10 minutes are 2400 seconds, or
    // 0.667 hours, and appear as "0.7".
    return padded(name, 26) + right(calls, 4) + "   " + rightText(hours, 6) + "  " + right(security, 4) + "   \n";
}
// A line of either summary in USER-SUM: name, calls and hours.
std::string reportLine(std::string_view name, int calls, std::string_view hours) {
    // The report leaves out the security level that the screen shows for a member, which lets one
    // layout serve both summaries. The printer's non-member lines are this same text behind four
    // blanks.
    return padded(name, 26) + right(calls, 4) + "   " + rightText(hours, 6) + " \r\n";
}
// A non-member's line on the screen.
std::string screenNonMember(std::string_view name, int calls, std::string_view hours) {
    return padded(name, 26) + right(calls, 4) + "   " + rightText(hours, 6) + " \n";
}
// A member's line of the member list on the printer.
std::string printedMember(int recNo, std::string_view name, int calls, std::string_view hours, int security) {
    // `recNo` is the record's place in the file that was loaded, counting records that were
    // skipped, and not its place in the sorted list. MARY ANN JONES is 5 in usersum, as JIM
    // NEWUSER still uses up number 4, but 4 in userprune, where ANN LEE is missing from USERS.WRK.
    // The name column is 27 wide here against 26 on the screen and in the report.
    return blanks(6) + right(recNo, 3) + blanks(6) + padded(name, 27) + " " + right(calls, 3) + "   " +
           rightText(hours, 6) + "  " + right(security, 4) + "   " + stars + "\r\n";
}
std::string notFound(std::string_view name, std::string_view date) { return padded(name, 31) + std::string(date) + " Not found\n"; }

std::string memberScreenHeading() {
    return "Creating Summary ...\n\n" + today + " Time Summary for MERIDOX USERS File\nFor the period " + period + "\n\n";
}
std::string memberReportHeading() {
    // An empty line in USER-SUM is a blank followed by CR LF, while the screen and the printer get
    // truly empty lines. The two forms must not be mixed when these texts are edited. The period
    // is fixed, so these headings fit the small board alone.
    return today + " Time Summary for MERIDOX USERS File\r\nFor the period " + period +
           "\r\n \r\nNAME                      CALLS   HOURS\r\n";
}
std::string nonMemberScreenHeading() {
    return clear + "MERIDOX Non-member Summary for " + period + "\n\n     NAME                  CALLS   HOURS\n\n";
}
// The three blank lines at the front are written at the end of the member part, even when no
// non-member summary follows. Tests that want the member part alone therefore cut the report after
// them; this is the first place where three such lines stand together.
std::string nonMemberReportHeading() {
    return " \r\n \r\n \r\nMERIDOX Non-member Summary for " + period + "\r\n \r\n     NAME                  CALLS   HOURS\r\n \r\n";
}

// usersum on the small board with hard copy and a non-member summary.
// Loaded: JOHN DOE, ANN LEE, SYSOP, MARY ANN JONES; the blank-led name ends
// the list, so BOB SMITH is a non-member. AL ROY's 359 seconds keep him
// off the non-member list but not out of its totals.
Expected usersumSmallBoard() {
    // The expected numbers follow from the board. Members: 2400 seconds for JOHN DOE, 359 for ANN
    // LEE and 60 for SYSOP make 2819, or 0.8 hours, in 4 calls; security is 30 + 5 + 300 + 20 =
    // 355. Non-members: 1200 + 360 + 3600 + 359 + 720 = 6239 seconds, or 1.7 hours, in 5 calls.
    // KIM PARK's call without time is in neither count.
    Expected want;
    // The screen shows three stages in turn: pass 1 echoes members and marks the others as not
    // found, the member summary follows, and the second pass echoes the non-members once more.
    // Matching respects case, so "john doe" is not JOHN DOE. Lists are ordered by the second word
    // of the name in byte order, which puts lower case "doe" behind "ZULU".
    want.screen = dialogue(Edition::usersum, usersumAllYes).screen +
                  "Make printer ready\n"
                  "Reading USERS file...\n"
                  "Sorting ....\n"
                  "Reading CALR-TOS file...\n"
                  "JOHN DOE\n"
                  "JOHN DOE\n" +
                  notFound("BOB SMITH", "03-15-87") +
                  "ANN LEE\n" +
                  notFound("ZED ZULU", "03-16-87") +
                  "SYSOP \n" +
                  notFound("john doe", "03-17-87") + notFound("AL ROY", "03-17-87") + notFound("ZED ZULU", "03-17-87") +
                  memberScreenHeading() +
                  screenMember("JOHN DOE", 2, "0.7", 30) +
                  "\n"
                  "Member Totals             " "   4      0.8   355 \n"
                  "Non-member Totals         " "   5      1.7\n"
                  "\n"
                  "\n"
                  "Non-member analysis...\n"
                  "Sorting .....\n"
                  "Reading CALR-TOS file...\n"
                  "BOB SMITH\n"
                  "ZED ZULU\n"
                  "john doe\n"
                  "AL ROY\n"
                  "ZED ZULU\n" +
                  nonMemberScreenHeading() +
                  screenNonMember("BOB SMITH", 1, "0.3") + screenNonMember("ZED ZULU", 2, "0.3") +
                  screenNonMember("john doe", 1, "1.0") +
                  "Non-member Totals         " "   5      1.7\n"
                  "   4 Unique Names\n"
                  "\n";
    // Only members with at least 360 seconds get a line, so JOHN DOE stands alone while the totals
    // cover all four members. The same threshold hides AL ROY among the non-members, although he
    // is one of the 4 unique names.
    want.report = memberReportHeading() +
                  reportLine("JOHN DOE", 2, "0.7") +
                  " \r\n"
                  "Member Totals             " "   4      0.8\r\n"
                  "Non-member Totals         " "   5      1.7\r\n" +
                  nonMemberReportHeading() +
                  reportLine("BOB SMITH", 1, "0.3") + reportLine("ZED ZULU", 2, "0.3") + reportLine("john doe", 1, "1.0") +
                  "Non-member Totals         " "   5      1.7\r\n"
                  "   4 Unique Names\r\n";
    // The paper list shows all loaded members, with or without calls, in sorted order. The numbers
    // at the left of the two totals lines are counts of names: 4 members loaded and 4 non-members
    // remembered.
    want.printer = memberPageHeading(1, "03-14-87", "03-17-87") +
                   printedMember(3, "SYSOP", 1, "0.0", 300) + printedMember(5, "MARY ANN JONES", 0, "0.0", 20) +
                   printedMember(1, "JOHN DOE", 2, "0.7", 30) + printedMember(2, "ANN LEE", 1, "0.1", 5) +
                   "\r\n"
                   "        4      Member Totals              " "   4      0.8   355 \r\n"
                   "        4      Non-member Totals          " "   5      1.7\r\n" +
                   nonMemberPageHeading("03-14-87", "03-17-87") +
                   "    " + reportLine("BOB SMITH", 1, "0.3") + "    " + reportLine("ZED ZULU", 2, "0.3") +
                   "    " + reportLine("john doe", 1, "1.0") +
                   "\r\n"
                   "    Non-member Totals         " "   5      1.7\r\n"
                   "       4 Unique Names\r\n"
                   "\f\r\n";
    return want;
}

// userprune on the small board, keeping security 10 and above: ANN LEE is
// deleted and becomes a non-member, the blank-led name is left out and BOB
// SMITH behind it is loaded. Every remembered non-member is listed, 359
// seconds or not.
Expected userpruneSmallBoard() {
    // Deleting ANN LEE and loading BOB SMITH moves both between the groups. Members now have 2400
    // + 60 + 1200 = 3660 seconds, or 1.0 hours, and a security total of 30 + 300 + 20 + 15 = 365.
    // Non-members have 359 + 1080 + 3600 + 359 = 5398 seconds, or 1.5 hours. The calls stay at 4
    // and 5, as each of the two swapped users made one.
    Expected want;
    // The pruning pass shows SYSOP with 44, the low byte of 300, while the member list on paper
    // still prints 300 from the whole field. Its totals line on the screen is also spaced
    // differently from usersum's: "     1.0    365 " against "      0.8   355 ".
    want.screen = dialogue(Edition::userprune, userpruneAllYes).screen +
                  "Make printer ready\n"
                  "Creating USERS.WRK on default drive\n" +
                  padded("JOHN DOE", 31) + " 30 \n" +
                  padded("ANN LEE", 31) + " 5    Deleted\n" +
                  padded("SYSOP", 31) + " 44 \n" +
                  padded("JIM NEWUSER", 31) + " 50 \n" +
                  padded("MARY ANN JONES", 31) + " 20 \n" +
                  padded("BOB SMITH", 31) + " 15 \n" +
                  "Reading USERS.WRK file...\n"
                  "Sorting ...\n"
                  "Reading CALR-TOS file...\n"
                  "JOHN DOE\n"
                  "JOHN DOE\n"
                  "BOB SMITH\n" +
                  notFound("ANN LEE", "03-16-87") + notFound("ZED ZULU", "03-16-87") +
                  "SYSOP \n" +
                  notFound("john doe", "03-17-87") + notFound("AL ROY", "03-17-87") + notFound("ZED ZULU", "03-17-87") +
                  memberScreenHeading() +
                  screenMember("JOHN DOE", 2, "0.7", 30) + screenMember("BOB SMITH", 1, "0.3", 15) +
                  "\n"
                  "Member Totals             " "   4     1.0    365 \n"
                  "Non-member Totals         " "   5      1.5\n"
                  "\n"
                  "\n"
                  "Non-member analysis...\n"
                  "Sorting ....\n"
                  "Reading CALR-TOS file...\n"
                  "ANN LEE\n"
                  "ZED ZULU\n"
                  "john doe\n"
                  "AL ROY\n"
                  "ZED ZULU\n" +
                  nonMemberScreenHeading() +
                  screenNonMember("ANN LEE", 1, "0.1") + screenNonMember("AL ROY", 1, "0.1") +
                  screenNonMember("ZED ZULU", 2, "0.3") + screenNonMember("john doe", 1, "1.0") +
                  "Non-member Totals         " "   5      1.5\n"
                  "   4 Unique Names\n"
                  "\n";
    // ANN LEE and AL ROY, with 359 seconds each, have lines here that usersum would leave out,
    // shown as 0.1 after rounding. The member list keeps the threshold of 360 seconds, so SYSOP
    // with 60 seconds is missing from it.
    want.report = memberReportHeading() +
                  reportLine("JOHN DOE", 2, "0.7") + reportLine("BOB SMITH", 1, "0.3") +
                  " \r\n"
                  "Member Totals             " "   4      1.0\r\n"
                  "Non-member Totals         " "   5      1.5\r\n" +
                  nonMemberReportHeading() +
                  reportLine("ANN LEE", 1, "0.1") + reportLine("AL ROY", 1, "0.1") + reportLine("ZED ZULU", 2, "0.3") +
                  reportLine("john doe", 1, "1.0") +
                  "Non-member Totals         " "   5      1.5\r\n"
                  "   4 Unique Names\r\n";
    want.printer = memberPageHeading(1, "03-14-87", "03-17-87") +
                   printedMember(2, "SYSOP", 1, "0.0", 300) + printedMember(4, "MARY ANN JONES", 0, "0.0", 20) +
                   printedMember(1, "JOHN DOE", 2, "0.7", 30) + printedMember(5, "BOB SMITH", 1, "0.3", 15) +
                   "\r\n"
                   "        4      Member Totals              " "   4      1.0   365 \r\n"
                   "        4      Non-member Totals          " "   5      1.5\r\n" +
                   nonMemberPageHeading("03-14-87", "03-17-87") +
                   "    " + reportLine("ANN LEE", 1, "0.1") + "    " + reportLine("AL ROY", 1, "0.1") +
                   "    " + reportLine("ZED ZULU", 2, "0.3") + "    " + reportLine("john doe", 1, "1.0") +
                   "\r\n"
                   "    Non-member Totals         " "   5      1.5\r\n"
                   "       4 Unique Names\r\n"
                   "\f\r\n";
    return want;
}

// The records of USERS that userprune keeps at a minimum of 10, back to back.
std::string smallBoardKept() { return smallUsers[0] + smallUsers[2] + smallUsers[3] + smallUsers[4] + smallUsers[6]; }

// Mode 0600: the owner may read and write, nobody else may do anything.
const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// ---------------------------------------------------------------------------
// Whole runs, the answers that choose the reports, USERS.WRK.

// A run of `edition` on the small board with `answers`: the screen, USER-SUM
// and the printout are `want`'s, USERS is left as it was and no USERS.WRK
// is left.
void expectFullRun(Edition edition, const std::vector<std::string>& answers, const Expected& want) {
    // Names the edition in the failures reported below, since the two full runs share these lines.
    SCOPED_TRACE(programOf(edition));
    TempDrives drives;
    writeSmallBoard(drives);
    auto run = runProgram(programOf(edition), dialogue(edition, answers).keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(masked(run.screen), want.screen);
    EXPECT_EQ(reportText(drives), want.report);
    EXPECT_EQ(printed(drives), want.printer);
    // The input is compared byte for byte without masking, so a run that rewrote, shortened or
    // extended USERS is caught. This matters most for userprune, whose pruning must go to the copy
    // and leave the original alone.
    EXPECT_EQ(readBytes(drives.path("A/USERS")), join(smallUsers));
    EXPECT_FALSE(std::filesystem::exists(drives.path("USERS.WRK")));
}

TEST(SummaryRuns, UsersumFullRunOnTheSmallBoard) {
    expectFullRun(Edition::usersum, usersumAllYes, usersumSmallBoard());
}

TEST(SummaryRuns, UserpruneFullRunOnTheSmallBoardRemovesItsWorkFile) {
    expectFullRun(Edition::userprune, userpruneAllYes, userpruneSmallBoard());
}

// One board and one program with different answers. The question about members on paper and the
// two about non-members each choose an output, so the expected texts can be cut from those of the
// full run and need not be written again.
TEST(SummaryRuns, AnswersChooseTheReportsAndThePrinter) {
    Expected full = usersumSmallBoard();
    // What comes before this point depends on the answers: the echoed dialogue and the notices
    // about members and hard copy. From here on the runs that make both summaries have the same
    // screen.
    const std::string fromLoading = full.screen.substr(full.screen.find("Reading USERS file...\n"));
    // Without the non-member summary the run ends after the member totals.
    const std::string membersOnly = upTo(fromLoading, "Non-member Totals         " "   5      1.7\n") + "\n";
    const std::string memberReport = upTo(full.report, " \r\n \r\n \r\n");
    // The printout of the non-members begins with its own form feed. It can therefore be taken off
    // the full printout as it stands, and serves as the whole of LPT1.PRN when only non-members
    // are printed.
    const std::string nonMemberPrint = full.printer.substr(full.printer.find("\f\r\n    Non-member Summary"));
    // Only the first character of an answer counts, in either case, so "b:" names drive B and
    // "yes" is a Y. Anything else, such as "x" or an empty line, counts as no. The notice "No hard
    // copy" appears when neither list goes to paper, and "Summarize members only" when the
    // non-member summary is refused.
    struct {
        const char* what;
        std::vector<std::string> answers;
        std::string notices;
        std::string screen;
        std::string report;
        std::string printer;  // empty: nothing printed
    } cases[] = {
        {"first characters only, y as Y", {"a", "b:", "cee", "yes", "y", "Yup"}, "Make printer ready\n", fromLoading,
         full.report, full.printer},
        {"members only, no hard copy", {"A", "B", "C", "x", "N"}, "Summarize members only\nNo hard copy\n",
         membersOnly, memberReport, ""},
        // No names are remembered, so the printer shows 0 of them.
        {"members only, printed", {"A", "B", "C", "Y", "no"}, "Summarize members only\nMake printer ready\n",
         membersOnly, memberReport,
         upTo(full.printer, "   355 \r\n") + "        0      Non-member Totals          " "   5      1.7\r\n\f\r\n"},
        {"both summaries, nothing printed", {"A", "B", "C", "N", "Y", "N"}, "No hard copy\n", fromLoading,
         full.report, ""},
        {"both summaries, only non-members printed", {"A", "B", "C", "", "Y", "y"}, "Make printer ready\n",
         fromLoading, full.report, nonMemberPrint},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeSmallBoard(drives);
        Dialogue d = dialogue(Edition::usersum, c.answers);
        auto run = runProgram("usersum", d.keys);
        EXPECT_EQ(run.status, 0) << c.what;
        // The dialogue comes from the case's own answers, as the screen echoes them as typed:
        // "cee" stays "cee" even though it means drive C.
        EXPECT_EQ(masked(run.screen), d.screen + c.notices + c.screen) << c.what;
        EXPECT_EQ(reportText(drives), c.report) << c.what;
        expectPrinted(drives, c.printer, c.what);
    }
}

// A normal run removes USERS.WRK at its end, so its contents can be examined only after a stop.
// The earlier file has 1000 bytes against 5 * 128 = 640 for the kept records: old bytes left
// behind the new ones would show, and so would the old mode 0644 if it were taken over.
TEST(SummaryRuns, UserpruneWorkFileHoldsTheKeptRecordsAndOnlyItsOwnerMayReadIt) {
    struct {
        const char* what;
        bool earlierFile;
    } cases[] = {{"no earlier work file", false}, {"an earlier, longer work file anyone could read", true}};
    for (const auto& c : cases) {
        TempDrives drives;
        writeSmallBoard(drives);
        if (c.earlierFile) {
            writeBytes(drives.path("USERS.WRK"), std::string(1000, 'z'));
            std::filesystem::permissions(drives.path("USERS.WRK"), std::filesystem::perms(0644));
        }
        // Esc at the first poll of the loading: the pruning pass is done and
        // the stop leaves USERS.WRK behind.
        auto run = runProgram("userprune", dialogue(Edition::userprune, userpruneAllYes).keys + "\x1b");
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(masked(run.screen), upTo(userpruneSmallBoard().screen, "Reading USERS.WRK file...\n") + escStop)
            << c.what;
        // Fatal on purpose, since the lines below read the file and its mode and make no sense
        // without it. It ends the whole test, including a case still to come.
        ASSERT_TRUE(std::filesystem::exists(drives.path("USERS.WRK"))) << c.what;
        EXPECT_TRUE(sameText(readBytes(drives.path("USERS.WRK")), smallBoardKept())) << c.what;
        // Masking with perms::all leaves the nine read, write and execute bits, so a set-id or
        // sticky bit can't disturb the comparison.
        EXPECT_EQ(std::filesystem::status(drives.path("USERS.WRK")).permissions() & std::filesystem::perms::all,
                  ownerOnly)
            << c.what;
        // The stop comes before the summary is started, so neither USER-SUM nor a printout exists
        // yet, although hard copy was asked for.
        EXPECT_FALSE(std::filesystem::exists(drives.path("C/USER-SUM"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(drives.path("LPT1.PRN"))) << c.what;
    }
}

// The comparison is "less than" on the low byte: security 256 counts as 0 and is deleted at a
// minimum of 10, -1 counts as 255 and is kept, 9 is deleted and 10 itself is kept. The record
// whose name begins with a blank is neither shown nor copied, though its 99 is well above the
// minimum.
TEST(SummaryRuns, PruningTakesTheLowByteOfTheSecurityAgainstTheTypedMinimum) {
    std::vector<std::string> users = {
        userRecord("AN A", 256, 1), userRecord("BE B", -1, 2), userRecord("CY C", 9, 3),
        userRecord("DI D", 10, 4),  userRecord(" LEAD BLANK", 99, 5),
    };
    std::string keptAtTen = padded("AN A", 31) + " 0    Deleted\n" + padded("BE B", 31) + " 255 \n" +
                            padded("CY C", 31) + " 9    Deleted\n" + padded("DI D", 31) + " 10 \n";
    std::string keptAll = padded("AN A", 31) + " 0 \n" + padded("BE B", 31) + " 255 \n" + padded("CY C", 31) +
                          " 9 \n" + padded("DI D", 31) + " 10 \n";
    // The typed minimum is read as a number, so "1E1" is 10. An empty answer and "abc" both come
    // to 0, and as no byte is less than 0, all the named records are kept.
    struct {
        std::string minimum;
        std::string shown;
        std::string kept;
    } cases[] = {
        {"10", keptAtTen, users[1] + users[3]},
        {"1E1", keptAtTen, users[1] + users[3]},
        {"", keptAll, users[0] + users[1] + users[2] + users[3]},
        {"abc", keptAll, users[0] + users[1] + users[2] + users[3]},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), join(users));
        Dialogue d = dialogue(Edition::userprune, {"A", c.minimum, "B", "C", "N", "N"});
        auto run = runProgram("userprune", d.keys + "\x1b");
        EXPECT_EQ(run.status, 2) << c.minimum;
        // No masking is needed, because the Esc at the first loading poll stops the run before a
        // date or time is shown.
        EXPECT_EQ(run.screen, d.screen + "Summarize members only\nNo hard copy\nCreating USERS.WRK on default drive\n" +
                                  c.shown + "Reading USERS.WRK file...\n" + escStop)
            << c.minimum;
        EXPECT_TRUE(sameText(readBytes(drives.path("USERS.WRK")), c.kept)) << c.minimum;
    }
}

// ---------------------------------------------------------------------------
// Esc in each phase, Ctrl-C in each sort.

TEST(SummaryRuns, EscStopsEachPhaseAtItsPoll) {
    // Polls on the small board with usersum: loading 5 (the NEWUSER record
    // takes none, the blank-led one does), the user sort 2, pass 1 11 (the
    // record that ends the calls included), the member report 4, the start
    // of the non-member phase 1, its sort 3, the second pass 11, the
    // non-member names 4 (listed or not).
    Expected full = usersumSmallBoard();
    // What USER-SUM holds once the member summary is complete: everything through the three blank
    // lines, but not the heading of the non-members, which comes only with their list. Stops
    // during the non-member analysis leave exactly this much.
    std::string memberPart = upTo(full.report, " \r\n \r\n \r\n");
    std::string memberPrint = upTo(full.printer, "Non-member Totals          " "   5      1.7\r\n");
    // `keysBefore` is the number of polls that pass before the Esc, so the Esc meets poll
    // keysBefore + 1. Numbered through, loading has polls 1 to 5, the user sort 6 and 7, pass 1 8
    // to 18, the member report 19 to 22, the phase start 23, its sort 24 to 26, the second pass 27
    // to 37 and the names 38 to 41. So 10 keys bring the Esc to poll 11, pass 1's fourth. A change
    // to the board moves these numbers.
    struct {
        const char* what;
        int keysBefore;
        int status;
        std::string screen;
        std::string report;  // empty: no USER-SUM
        std::string printer;  // empty: nothing printed
    } cases[] = {
        {"Esc at the third loading poll", 2, 2, upTo(full.screen, "Reading USERS file...\n") + escStop, "", ""},
        {"Esc at a poll of the user sort is dropped", 5, 0, full.screen, full.report, full.printer},
        {"Esc at pass 1's poll for record 4", 10, 2,
         upTo(full.screen, padded("BOB SMITH", 31) + "03-15-87 Not found\n") + escStop, "", ""},
        {"Esc at the member report's third user", 20, 2,
         upTo(full.screen, "For the period 03-14-87 thru 03-17-87\n\n") + escStop,
         upTo(full.report, "CALLS   HOURS\r\n"), upTo(full.printer, padded("MARY ANN JONES", 27) + "   0      0.0    20   " + stars + "\r\n")},
        {"Esc at the start of the non-member phase", 22, 2,
         upTo(full.screen, "Non-member Totals         " "   5      1.7\n") + escStop, memberPart, memberPrint},
        {"Esc at a poll of the non-member sort is dropped", 23, 0, full.screen, full.report, full.printer},
        {"Esc at the second pass's poll for record 8", 33, 2,
         upTo(full.screen, "BOB SMITH\nZED ZULU\njohn doe\n") + escStop, memberPart, memberPrint},
        {"Esc at the third non-member name", 39, 2,
         upTo(full.screen, padded("BOB SMITH", 26) + "   1      0.3 \n") + escStop,
         upTo(full.report, padded("BOB SMITH", 26) + "   1      0.3 \r\n"),
         upTo(full.printer, "    " + padded("BOB SMITH", 26) + "   1      0.3 \r\n")},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeSmallBoard(drives);
        // Each 'x' is taken by one poll and has no effect, which lets the Esc be placed at an
        // exact poll.
        auto run = runProgram("usersum", dialogue(Edition::usersum, usersumAllYes).keys +
                                             std::string(c.keysBefore, 'x') + "\x1b");
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(masked(run.screen), c.screen) << c.what;
        // Where a partial report is expected, reportText also checks its end byte and block
        // length: a stop in the middle of a list must still leave a properly closed file.
        if (c.report.empty())
            EXPECT_FALSE(std::filesystem::exists(drives.path("C/USER-SUM"))) << c.what;
        else
            EXPECT_EQ(reportText(drives), c.report) << c.what;
        expectPrinted(drives, c.printer, c.what);
    }
}

// Ctrl-C in a sort is handled differently from Esc: Esc is dropped there, while Ctrl-C breaks off
// the sort. In the user sort this ends the run with status 0 and no stop notice, before CALR-TOS
// is read. The normal end still does its work: USERS.WRK is removed, and with hard copy on a last
// form feed goes to the printer.
TEST(SummaryRuns, CtrlCInTheUserSortEndsTheRunThroughTheNormalEnd) {
    Expected usersum = usersumSmallBoard();
    Expected userprune = userpruneSmallBoard();
    Dialogue membersOnly = dialogue(Edition::usersum, {"A", "B", "C", "N", "N"});
    // The number of x keys is the number of polls before the sort: 5 for usersum, and 4 for
    // userprune, as its work file lacks the record with the blank-led name. The dots tell how far
    // the sort came: two at the start and one more for each range done, so Ctrl-C at the first
    // range leaves "Sorting .." and at the second "Sorting ...".
    struct {
        const char* what;
        Edition edition;
        std::string keys;
        std::string screen;
        std::string printer;  // empty: nothing printed
    } cases[] = {
        {"at the first range", Edition::usersum, dialogue(Edition::usersum, usersumAllYes).keys + "xxxxx\x03",
         upTo(usersum.screen, "Reading USERS file...\n") + "Sorting ..\n", "\f\r\n"},
        {"at the second range", Edition::usersum, dialogue(Edition::usersum, usersumAllYes).keys + "xxxxxx\x03",
         upTo(usersum.screen, "Reading USERS file...\n") + "Sorting ...\n", "\f\r\n"},
        {"members only, no hard copy", Edition::usersum, membersOnly.keys + "xxxxx\x03",
         membersOnly.screen + "Summarize members only\nNo hard copy\nReading USERS file...\nSorting ..\n", ""},
        {"userprune at the first range", Edition::userprune,
         dialogue(Edition::userprune, userpruneAllYes).keys + "xxxx\x03",
         upTo(userprune.screen, "Reading USERS.WRK file...\n") + "Sorting ..\n", "\f\r\n"},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeSmallBoard(drives);
        auto run = runProgram(programOf(c.edition), c.keys);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(masked(run.screen), c.screen) << c.what;
        EXPECT_FALSE(std::filesystem::exists(drives.path("C/USER-SUM"))) << c.what;
        expectPrinted(drives, c.printer, c.what);
        EXPECT_FALSE(std::filesystem::exists(drives.path("USERS.WRK"))) << c.what;
    }
}

// Poll 24 is the first of the non-member sort. The Ctrl-C there drops the remembered names and
// begins the phase again, so "Non-member analysis..." appears twice. The second pass then has
// nobody to match and echoes no name, and the totals are 0, although pass 1 had counted 5
// non-member calls.
TEST(SummaryRuns, CtrlCInTheNonMemberSortStartsThePhaseAgainWithNoNames) {
    TempDrives drives;
    writeSmallBoard(drives);
    Expected full = usersumSmallBoard();
    // 23 polls before the first range of the non-member sort.
    auto run = runProgram("usersum", dialogue(Edition::usersum, usersumAllYes).keys + std::string(23, 'x') + "\x03");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(masked(run.screen), upTo(full.screen, "Non-member analysis...\n") +
                                      "Sorting ..\n"
                                      "\n"
                                      "Non-member analysis...\n"
                                      "Sorting ...\n"
                                      "Reading CALR-TOS file...\n" +
                                      clear + "MERIDOX Non-member Summary for 03-14-87 thru 03-17-87\n" +
                                      "\n"
                                      "     NAME                  CALLS   HOURS\n"
                                      "\n"
                                      "Non-member Totals         " "   0      0.0\n"
                                      "   0 Unique Names\n"
                                      "\n");
    // The heading appears once, since the first attempt was broken off before writing any of its
    // report. The three blank lines before it belong to the member part and are not repeated when
    // the phase starts again.
    EXPECT_EQ(reportText(drives), upTo(full.report, " \r\n \r\n \r\n") +
                                      "MERIDOX Non-member Summary for 03-14-87 thru 03-17-87\r\n"
                                      " \r\n"
                                      "     NAME                  CALLS   HOURS\r\n"
                                      " \r\n"
                                      "Non-member Totals         " "   0      0.0\r\n"
                                      "   0 Unique Names\r\n");
    // No name line, so no page heading: the totals follow the member list.
    EXPECT_EQ(printed(drives), upTo(full.printer, "Non-member Totals          " "   5      1.7\r\n") +
                                   "\r\n"
                                   "    Non-member Totals         " "   0      0.0\r\n"
                                   "       0 Unique Names\r\n"
                                   "\f\r\n");
}

// ---------------------------------------------------------------------------
// Error stops, on the tiny board: one user, JOHN DOE (10), one call of his
// for 360 seconds.

void writeTinyBoard(const TempDrives& drives, const std::string& moreCalls = "") {
    // 360 seconds is the least that earns a member a line in the report, and shows as 0.1 hours.
    // `moreCalls` is added behind JOHN DOE's record, so that the run has one good call before
    // whatever a test wants to provoke.
    writeBytes(drives.path("A/USERS"), userRecord("JOHN DOE", 10, 1));
    writeBytes(drives.path("B/CALR-TOS"), tos("JOHN DOE", "03-01-87", tail(0, 6, 0)) + moreCalls);
}

// The screen from the end of the dialogue to the start of pass 1.
std::string tinyRunToPass(Edition edition) {
    // Ends directly before the first caller's name, so a test appends "JOHN DOE\n" if its run gets
    // as far as the first call. The userprune text assumes the user was kept, which holds for a
    // minimum of 10 or less; the tests here give an empty answer, that is 0.
    if (edition == Edition::usersum)
        return "Reading USERS file...\nSorting ...\nReading CALR-TOS file...\n";
    return "Creating USERS.WRK on default drive\n" + padded("JOHN DOE", 31) +
           " 10 \nReading USERS.WRK file...\nSorting ...\nReading CALR-TOS file...\n";
}

// The point of the stop shows when each file is opened: USERS at the start, CALR-TOS after the
// user sort, and USER-SUM only after pass 1, once "Creating Summary ..." is on the screen. A wrong
// drive for USER-SUM therefore goes unnoticed until the calls have been read.
TEST(SummaryRuns, AFileThatCannotBeOpenedStopsWithItsErrorAndLine) {
    const std::string membersPrinted = "Summarize members only\nMake printer ready\n";
    const std::string membersOnly = "Summarize members only\nNo hard copy\n";
    struct {
        const char* what;
        Edition edition;
        std::vector<std::string> answers;
        std::string screen;  // after the dialogue
        // True where userprune had finished its copy before the failing open. With USERS itself
        // missing, the stop comes before USERS.WRK is made.
        bool workLeft = false;
    } cases[] = {
        {"USER-SUM on a missing drive, with hard copy", Edition::usersum, {"A", "B", "Q", "Y", "N"},
         membersPrinted + tinyRunToPass(Edition::usersum) + "JOHN DOE\nCreating Summary ...\n\n" + errorStop(71, 700)},
        {"USER-SUM on a missing drive, no hard copy", Edition::usersum, {"A", "B", "Q", "N", "N"},
         membersOnly + tinyRunToPass(Edition::usersum) + "JOHN DOE\nCreating Summary ...\n\n" + errorStop(71, 700)},
        {"userprune, USER-SUM on a missing drive", Edition::userprune, {"A", "", "B", "Q", "Y", "N"},
         membersPrinted + tinyRunToPass(Edition::userprune) + "JOHN DOE\nCreating Summary ...\n\n" +
             errorStop(71, 700),
         true},
        {"USER-SUM with no drive letter", Edition::usersum, {"A", "B", "", "N", "N"},
         membersOnly + tinyRunToPass(Edition::usersum) + "JOHN DOE\nCreating Summary ...\n\n" + errorStop(52, 700)},
        {"USERS on a missing drive", Edition::usersum, {"Q", "B", "C", "N", "N"}, membersOnly + errorStop(71, 300)},
        {"userprune, USERS on a missing drive", Edition::userprune, {"Q", "", "B", "C", "N", "N"},
         membersOnly + errorStop(71, 200)},
        // The sort leaves its line open; the error line continues it.
        {"CALR-TOS on a missing drive", Edition::usersum, {"A", "Q", "C", "N", "N"},
         membersOnly + "Reading USERS file...\nSorting ...Error 71 at line 500 \n" + stopNotice(1030)},
        {"userprune, CALR-TOS on a missing drive", Edition::userprune, {"A", "", "Q", "C", "N", "N"},
         membersOnly + "Creating USERS.WRK on default drive\n" + padded("JOHN DOE", 31) +
             " 10 \nReading USERS.WRK file...\nSorting ...Error 71 at line 500 \n" + stopNotice(1030),
         true},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeTinyBoard(drives);
        Dialogue d = dialogue(c.edition, c.answers);
        auto run = runProgram(programOf(c.edition), d.keys);
        // An error stop exits with status 1, whereas Esc and a USERS file that is too big exit
        // with 2.
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.screen, d.screen + c.screen) << c.what;
        EXPECT_FALSE(std::filesystem::exists(drives.path("C/USER-SUM"))) << c.what;
        // Holds for the cases that answered Y to hard copy as well: nothing is sent to the printer
        // before USER-SUM has been opened, so a failed open leaves no half-started page.
        EXPECT_FALSE(std::filesystem::exists(drives.path("LPT1.PRN"))) << c.what;
        // The error stop leaves the work file behind.
        EXPECT_EQ(std::filesystem::exists(drives.path("USERS.WRK")), c.workLeft) << c.what;
    }
}

// The limit applies to the seconds of a single call, after rounding. 9 hours, 6 minutes and 7
// seconds are 32400 + 360 + 7 = 32767 and pass; one second more stops the run. In the text " 9
// 67.4" the columns split it into 9 hours, 6 minutes and 7.4 seconds, so a fraction in the seconds
// decides which side of the limit a call falls on.
TEST(SummaryRuns, ACallOf32768SecondsOrMoreStopsWithOverflow) {
    struct {
        const char* what;
        std::string tail;
        bool counted;
    } cases[] = {
        {"9 hours, 6 minutes, 7 seconds: 32767", tail(9, 6, 7), true},
        {"32767.4 rounds to 32767", " 9   67.4", true},
        {"9 hours, 6 minutes, 8 seconds: 32768", tail(9, 6, 8), false},
        {"32767.5 rounds to 32768", " 9   67.5", false},
        {"10 hours", tail(10, 0, 0), false},
    };
    for (Edition edition : {Edition::usersum, Edition::userprune}) {
        for (const auto& c : cases) {
            TempDrives drives;
            writeTinyBoard(drives, tos("JOHN DOE", "03-02-87", c.tail));
            std::vector<std::string> answers = {"A", "B", "C", "N", "N"};
            if (edition == Edition::userprune)
                answers.insert(answers.begin() + 1, "");
            Dialogue d = dialogue(edition, answers);
            auto run = runProgram(programOf(edition), d.keys);
            std::string start = d.screen + "Summarize members only\nNo hard copy\n" + tinyRunToPass(edition) + "JOHN DOE\n";
            if (c.counted) {
                EXPECT_EQ(run.status, 0) << programOf(edition) << ": " << c.what;
                // Only the start of the screen is compared, up to the second echo of "JOHN DOE\n",
                // which is 9 characters long. It shows that the long call was accepted; what was
                // counted is checked in the report below.
                EXPECT_EQ(run.screen.substr(0, start.size() + 9), start + "JOHN DOE\n")
                    << programOf(edition) << ": " << c.what;
                // A sum of several calls may pass 32767, unlike a single call: 360 + 32767 = 33127
                // seconds, printed as 9.2 hours. The three blank lines at the end are there
                // although no non-member summary was asked for.
                EXPECT_EQ(reportText(drives), today + " Time Summary for MERIDOX USERS File\r\n" +
                                                  "For the period 03-01-87 thru 03-02-87\r\n"
                                                  " \r\n"
                                                  "NAME                      CALLS   HOURS\r\n" +
                                                  padded("JOHN DOE", 26) + "   2      9.2 \r\n" +
                                                  " \r\n"
                                                  "Member Totals             " "   2      9.2\r\n"
                                                  "Non-member Totals         " "   0      0.0\r\n"
                                                  " \r\n"
                                                  " \r\n"
                                                  " \r\n")
                    << programOf(edition) << ": " << c.what;
            } else {
                EXPECT_EQ(run.status, 1) << programOf(edition) << ": " << c.what;
                // The second name is not echoed, so the overflow strikes before the caller is
                // shown. The report was not opened yet, hence no USER-SUM.
                EXPECT_EQ(run.screen, start + errorStop(6, 550)) << programOf(edition) << ": " << c.what;
                EXPECT_FALSE(std::filesystem::exists(drives.path("C/USER-SUM"))) << programOf(edition) << ": " << c.what;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Where the editions differ.

TEST(SummaryRuns, ReportingPeriodRulesOfEachEdition) {
    // Each case gives the same calls to both editions and states what each makes of them. usersum
    // keeps the very first date as the start even when an earlier day follows, while userprune
    // takes the earlier day. A year below 81 is accepted by usersum and ignored by userprune. At
    // the turn of the year usersum spans both years, and userprune shows the January date at both
    // ends.
    struct {
        const char* what;
        std::vector<std::string> calls;
        std::string usersumPeriod;
        std::string userprunePeriod;
    } cases[] = {
        {"the turn of a year",
         {tos("AB CD", "12-30-86", tail(0, 6, 0)), tos("AB CD", "12-31-86", tail(0, 6, 0)),
          tos("AB CD", "01-02-87", tail(0, 6, 0))},
         "12-30-86 thru 01-02-87", "01-02-87 thru 01-02-87"},
        {"a first date before 81",
         {tos("AB CD", "01-01-80", tail(0, 6, 0)), tos("AB CD", "03-02-87", tail(0, 6, 0))},
         "01-01-80 thru 03-02-87", "03-02-87 thru 03-02-87"},
        {"a later date before 81",
         {tos("AB CD", "03-02-87", tail(0, 6, 0)), tos("AB CD", "05-05-80", tail(0, 6, 0))},
         "03-02-87 thru 05-05-80", "03-02-87 thru 03-02-87"},
        {"an earlier day after a later one",
         {tos("AB CD", "05-05-87", tail(0, 6, 0)), tos("AB CD", "03-03-87", tail(0, 6, 0))},
         "05-05-87 thru 05-05-87", "03-03-87 thru 05-05-87"},
        {"a first date led by a blank is forgotten",
         {tos("AB CD", " 3-01-87", tail(0, 6, 0)), tos("AB CD", "03-02-87", tail(0, 6, 0))},
         "03-02-87 thru 03-02-87", "03-02-87 thru 03-02-87"},
        {"calls of no time and names that cannot be split still count",
         {tos("AB CD", "03-02-87", tail(0, 6, 0)), tos("AB CD", "03-04-87", noTime),
          tos("ABCDEFGHIJKLMNOP QRSTUVWXYZABCDEF", "03-06-87", tail(0, 6, 0))},
         "03-02-87 thru 03-06-87", "03-02-87 thru 03-06-87"},
        {"the record that ends the calls does not count",
         {tos("AB CD", "03-02-87", tail(0, 6, 0)), tos("1B CD", "03-09-87", tail(0, 6, 0)),
          tos("AB CD", "03-12-87", tail(0, 6, 0))},
         "03-02-87 thru 03-02-87", "03-02-87 thru 03-02-87"},
        {"no calls", {}, " thru ", " thru "},
    };
    for (Edition edition : {Edition::usersum, Edition::userprune}) {
        for (const auto& c : cases) {
            TempDrives drives;
            writeBytes(drives.path("B/CALR-TOS"), join(c.calls));
            // With no users at all, every caller is a non-member, so the period can't depend on
            // whether a name is found.
            writeBytes(drives.path("A/USERS"), "");
            std::vector<std::string> answers = {"A", "B", "C", "N", "N"};
            if (edition == Edition::userprune)
                answers.insert(answers.begin() + 1, "");
            auto run = runProgram(programOf(edition), dialogue(edition, answers).keys);
            EXPECT_EQ(run.status, 0) << programOf(edition) << ": " << c.what;
            std::string report = reportText(drives);
            // The first line holds today's date, so the period is cut out of the second: `line2`
            // is the position behind the first CR LF, and the text runs to the next one.
            std::size_t line2 = report.find("\r\n") + 2;
            std::string want = "For the period " + (edition == Edition::usersum ? c.usersumPeriod : c.userprunePeriod);
            EXPECT_EQ(report.substr(line2, report.find("\r\n", line2) - line2), want)
                << programOf(edition) << ": " << c.what;
        }
    }
}

// 359 seconds are 0.0997 hours and are printed as 0.1, just like 360. The rounded figure can't
// tell the two apart, so the presence of a line is what shows that the threshold works on seconds.
TEST(SummaryRuns, ThreeHundredAndSixtySecondsMakeATenthOfAnHour) {
    // AL A and CY C have 359 seconds, BO B and DI D 360; CY C and DI D are
    // not users. The printer lists every member, 359 seconds as 0.1; the
    // report lists members from 360 seconds on, and non-members so in
    // usersum but every one in userprune.
    struct {
        Edition edition;
        std::vector<std::string> answers;
        std::string nonMemberLines;
    } cases[] = {
        {Edition::usersum, {"A", "B", "C", "Y", "Y", "N"}, padded("DI D", 26) + "   1      0.1 \r\n"},
        {Edition::userprune, {"A", "", "B", "C", "Y", "Y", "N"},
         padded("CY C", 26) + "   1      0.1 \r\n" + padded("DI D", 26) + "   1      0.1 \r\n"},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), userRecord("AL A", 1, 1) + userRecord("BO B", 2, 2));
        writeBytes(drives.path("B/CALR-TOS"), join({
                                                  tos("AL A", "02-01-87", tail(0, 5, 59)),
                                                  tos("BO B", "02-01-87", tail(0, 6, 0)),
                                                  tos("CY C", "02-01-87", tail(0, 5, 59)),
                                                  tos("DI D", "02-01-87", tail(0, 6, 0)),
                                              }));
        auto run = runProgram(programOf(c.edition), dialogue(c.edition, c.answers).keys);
        EXPECT_EQ(run.status, 0) << programOf(c.edition);
        // Both members are in the totals, though one has no line: 359 + 360 = 719 seconds, or 0.2
        // hours. "2 Unique Names" likewise counts CY C in usersum, where the list leaves that name
        // out.
        EXPECT_EQ(reportText(drives), today + " Time Summary for MERIDOX USERS File\r\n" +
                                          "For the period 02-01-87 thru 02-01-87\r\n"
                                          " \r\n"
                                          "NAME                      CALLS   HOURS\r\n" +
                                          padded("BO B", 26) + "   1      0.1 \r\n" +
                                          " \r\n"
                                          "Member Totals             " "   2      0.2\r\n"
                                          "Non-member Totals         " "   2      0.2\r\n"
                                          " \r\n"
                                          " \r\n"
                                          " \r\n"
                                          "MERIDOX Non-member Summary for 02-01-87 thru 02-01-87\r\n"
                                          " \r\n"
                                          "     NAME                  CALLS   HOURS\r\n"
                                          " \r\n" +
                                          c.nonMemberLines +
                                          "Non-member Totals         " "   2      0.2\r\n"
                                          "   2 Unique Names\r\n")
            << programOf(c.edition);
        // With non-members refused on paper, the printout ends after the member list with the
        // closing form feed. The 2 before "Non-member Totals" still gives the number of names
        // remembered.
        EXPECT_EQ(printed(drives), memberPageHeading(1, "02-01-87", "02-01-87") +
                                       "        1      " + padded("AL A", 27) + "   1      0.1     1   " + stars + "\r\n" +
                                       "        2      " + padded("BO B", 27) + "   1      0.1     2   " + stars + "\r\n" +
                                       "\r\n"
                                       "        2      Member Totals              " "   2      0.2     3 \r\n"
                                       "        2      Non-member Totals          " "   2      0.2\r\n"
                                       "\f\r\n")
            << programOf(c.edition);
    }
}

// 11 * 9999 = 109989 has six digits. usersum's field is five wide on screen and paper, and a
// number too wide for it is printed whole behind a percent sign. userprune has room for six, but
// no gap on paper, so there the total runs into the hours as "9.1109989". These odd texts are the
// expected ones.
TEST(SummaryRuns, SecurityTotalsTakeTheWidthsOfEachEdition) {
    // Eleven users of security 9999: a total of 109989, one digit wider
    // than usersum's field.
    struct {
        Edition edition;
        std::vector<std::string> answers;
        std::string screenTotals;
        std::string printerTotals;
    } cases[] = {
        {Edition::usersum, {"A", "B", "C", "Y", "N"},
         "\nMember Totals             " "   1      9.1 %109989 \n",
         "\r\n       11      Member Totals              " "   1      9.1 %109989 \r\n"},
        {Edition::userprune, {"A", "", "B", "C", "Y", "N"},
         "\nMember Totals             " "   1     9.1 109989 \n",
         "\r\n       11      Member Totals              " "   1      9.1109989 \r\n"},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        std::string users;
        // The letter also serves as the mark, so each record gets its own password and reserved
        // bytes. The call of 9 hours, 6 minutes and 7 seconds is 32767 seconds, the longest one
        // that is accepted, and shows as 9.1.
        for (char letter = 'A'; letter <= 'K'; ++letter)
            users += userRecord("U "s + letter, 9999, letter);
        writeBytes(drives.path("A/USERS"), users);
        writeBytes(drives.path("B/CALR-TOS"), tos("U A", "06-01-87", tail(9, 6, 7)));
        auto run = runProgram(programOf(c.edition), dialogue(c.edition, c.answers).keys);
        EXPECT_EQ(run.status, 0) << programOf(c.edition);
        std::string screen = masked(run.screen);
        // Searches for the lines that matter and doesn't compare the whole screen, as the rest is
        // covered by the full runs. USER-SUM isn't checked here, since it holds no security
        // levels.
        EXPECT_NE(screen.find(padded("U A", 26) + "   1      9.1  9999   \n" + c.screenTotals +
                              "Non-member Totals         " "   0      0.0\n\n"),
                  std::string::npos)
            << programOf(c.edition) << "\n" << screen;
        std::string print = printed(drives);
        EXPECT_NE(print.find("        1      " + padded("U A", 27) + "   1      9.1  9999   " + stars + "\r\n"),
                  std::string::npos)
            << programOf(c.edition) << "\n" << print;
        EXPECT_NE(print.find(c.printerTotals + "        0      Non-member Totals          " "   0      0.0\r\n\f\r\n"),
                  std::string::npos)
            << programOf(c.edition) << "\n" << print;
    }
}

// ---------------------------------------------------------------------------
// Names and keys.

TEST(SummaryRuns, OneWordLongAndOddNames) {
    // Users: SYSOP (one word), MARY ANN JONES (three words), 31 letters with
    // no blank (skipped), 30 letters and a blank (a one-word name filling
    // the field), JIM NEWUSERS (skipped). Callers: the three users, a name
    // with one blank in 33 characters and one with none (both skipped), JOHN
    // alone, JOHN Q DOE, and a two-word name of 33 characters whose
    // " Not found" line is past column 32.
    const std::string l30(30, 'L'), f18(18, 'F'), l13(13, 'L');
    // The security levels are 1, 2, 4, 8 and 16, so each possible set of loaded users has a total
    // of its own. The expected 11 is 1 + 2 + 8, which proves that the records with 4 and 16 were
    // the ones skipped.
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), join({
                                           userRecord("SYSOP", 1, 1),
                                           userRecord("MARY ANN JONES", 2, 2),
                                           userRecord("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", 4, 3),
                                           userRecord(l30 + " ", 8, 4),
                                           userRecord("JIM NEWUSERS", 16, 5),
                                       }));
    writeBytes(drives.path("B/CALR-TOS"), join({
                                              tos("SYSOP", "04-01-87", tail(0, 6, 0)),
                                              tos("MARY ANN JONES", "04-01-87", tail(0, 12, 0)),
                                              tos(l30, "04-01-87", tail(0, 18, 0)),
                                              tos("JO " + std::string(30, 'X'), "04-05-87", tail(0, 6, 0)),
                                              tos(std::string(33, 'N'), "04-06-87", tail(0, 6, 0)),
                                              tos("JOHN", "04-01-87", tail(0, 6, 0)),
                                              tos("JOHN Q DOE", "04-01-87", tail(0, 6, 0)),
                                              tos(f18 + " " + l13 + " ", "04-01-87", tail(0, 6, 0)),
                                          }));
    Dialogue d = dialogue(Edition::usersum, {"A", "B", "C", "Y", "Y", "N"});
    auto run = runProgram("usersum", d.keys);
    EXPECT_EQ(run.status, 0);
    // A one-word name is echoed with a blank behind it, as its second word is empty, and one of
    // three words is cut to two: "MARY ANN", "JOHN Q". Members are listed under their full name
    // from USERS, non-members under the two words kept from the call. The skipped callers still
    // move the end of the period to 04-06-87. The 33-character name is already past column 32, so
    // its date goes to a line of its own behind 31 blanks.
    EXPECT_EQ(masked(run.screen), d.screen +
                                      "Make printer ready\n"
                                      "Reading USERS file...\n"
                                      "Sorting ....\n"
                                      "Reading CALR-TOS file...\n"
                                      "SYSOP \n"
                                      "MARY ANN\n" +
                                      l30 + " \n" +
                                      padded("JOHN", 31) + "04-01-87 Not found\n" +
                                      padded("JOHN Q", 31) + "04-01-87 Not found\n" +
                                      f18 + " " + l13 + " \n" + blanks(31) + "04-01-87 Not found\n" +
                                      "Creating Summary ...\n"
                                      "\n" +
                                      today + " Time Summary for MERIDOX USERS File\n" +
                                      "For the period 04-01-87 thru 04-06-87\n"
                                      "\n" +
                                      std::string(26, 'L') + "   1      0.3     8   \n" +
                                      padded("SYSOP", 26) + "   1      0.1     1   \n" +
                                      padded("MARY ANN JONES", 26) + "   1      0.2     2   \n" +
                                      "\n"
                                      "Member Totals             " "   3      0.6    11 \n"
                                      "Non-member Totals         " "   3      0.3\n"
                                      "\n"
                                      "\n"
                                      "Non-member analysis...\n"
                                      "Sorting ...\n"
                                      "Reading CALR-TOS file...\n"
                                      "JOHN \n"
                                      "JOHN Q\n" +
                                      f18 + " " + l13 + "\n" +
                                      clear + "MERIDOX Non-member Summary for 04-01-87 thru 04-06-87\n" +
                                      "\n"
                                      "     NAME                  CALLS   HOURS\n"
                                      "\n" +
                                      padded("JOHN", 26) + "   1      0.1 \n" +
                                      f18 + " " + std::string(7, 'L') + "   1      0.1 \n" +
                                      padded("JOHN Q", 26) + "   1      0.1 \n" +
                                      "Non-member Totals         " "   3      0.3\n"
                                      "   3 Unique Names\n"
                                      "\n");
    // Long names are cut to the 26 columns of the list: 26 of the 30 L's, and 18 F's, a blank and
    // 7 of the 13 L's. Names without a second word sort first, so the one-word names stand ahead
    // of those with one.
    EXPECT_EQ(reportText(drives), today + " Time Summary for MERIDOX USERS File\r\n" +
                                      "For the period 04-01-87 thru 04-06-87\r\n"
                                      " \r\n"
                                      "NAME                      CALLS   HOURS\r\n" +
                                      std::string(26, 'L') + "   1      0.3 \r\n" +
                                      padded("SYSOP", 26) + "   1      0.1 \r\n" +
                                      padded("MARY ANN JONES", 26) + "   1      0.2 \r\n" +
                                      " \r\n"
                                      "Member Totals             " "   3      0.6\r\n"
                                      "Non-member Totals         " "   3      0.3\r\n"
                                      " \r\n"
                                      " \r\n"
                                      " \r\n"
                                      "MERIDOX Non-member Summary for 04-01-87 thru 04-06-87\r\n"
                                      " \r\n"
                                      "     NAME                  CALLS   HOURS\r\n"
                                      " \r\n" +
                                      padded("JOHN", 26) + "   1      0.1 \r\n" +
                                      f18 + " " + std::string(7, 'L') + "   1      0.1 \r\n" +
                                      padded("JOHN Q", 26) + "   1      0.1 \r\n" +
                                      "Non-member Totals         " "   3      0.3\r\n"
                                      "   3 Unique Names\r\n");
    // The paper list has one column more for the name, hence 27 L's. The record numbers are 4, 1
    // and 2: the 31 letters without a blank were skipped but still used up number 3.
    EXPECT_EQ(printed(drives), memberPageHeading(1, "04-01-87", "04-06-87") +
                                   "        4      " + std::string(27, 'L') + "   1      0.3     8   " + stars + "\r\n" +
                                   "        1      " + padded("SYSOP", 27) + "   1      0.1     1   " + stars + "\r\n" +
                                   "        2      " + padded("MARY ANN JONES", 27) + "   1      0.2     2   " + stars + "\r\n" +
                                   "\r\n"
                                   "        3      Member Totals              " "   3      0.6    11 \r\n"
                                   "        3      Non-member Totals          " "   3      0.3\r\n"
                                   "\f\r\n");
}

// The lookup first tries the entry where the last search ended and only then searches from the
// middle, so who gets a call depends on the call before it. The first call, 600 seconds, goes to
// record 3. The two after AL AAA, 1200 + 360 = 1560 seconds, go to record 1. This split is part of
// the expected behaviour, in both editions.
TEST(SummaryRuns, UsersWithTheSameKeyShareTheirCallsByWhereTheLookupMeetsThem) {
    // Records 1 and 3 are both JOHN DOE. The search from the middle meets
    // record 3; after AL AAA's search has ended on the first entry, the
    // check of the last position meets record 1 instead.
    for (Edition edition : {Edition::usersum, Edition::userprune}) {
        TempDrives drives;
        writeBytes(drives.path("A/USERS"),
                   userRecord("JOHN DOE", 1, 1) + userRecord("ANN ZED", 2, 2) + userRecord("JOHN DOE", 3, 3));
        writeBytes(drives.path("B/CALR-TOS"), join({
                                                  tos("JOHN DOE", "05-01-87", tail(0, 10, 0)),
                                                  tos("AL AAA", "05-01-87", tail(0, 10, 0)),
                                                  tos("JOHN DOE", "05-01-87", tail(0, 20, 0)),
                                                  tos("JOHN DOE", "05-01-87", tail(0, 6, 0)),
                                              }));
        std::vector<std::string> answers = {"A", "B", "C", "Y", "N"};
        if (edition == Edition::userprune)
            answers.insert(answers.begin() + 1, "");
        auto run = runProgram(programOf(edition), dialogue(edition, answers).keys);
        EXPECT_EQ(run.status, 0) << programOf(edition);
        EXPECT_NE(masked(run.screen).find("Reading CALR-TOS file...\nJOHN DOE\n" + padded("AL AAA", 31) +
                                          "05-01-87 Not found\nJOHN DOE\nJOHN DOE\n"),
                  std::string::npos)
            << programOf(edition);
        // The empty line at the end of the searched text matters: it shows that the list stops
        // after the two JOHN DOE lines and that ANN ZED, who has no calls, is not on it.
        EXPECT_NE(masked(run.screen).find(padded("JOHN DOE", 26) + "   2      0.4     1   \n" + padded("JOHN DOE", 26) +
                                          "   1      0.2     3   \n\n"),
                  std::string::npos)
            << programOf(edition);
        EXPECT_EQ(reportText(drives), today + " Time Summary for MERIDOX USERS File\r\n" +
                                          "For the period 05-01-87 thru 05-01-87\r\n"
                                          " \r\n"
                                          "NAME                      CALLS   HOURS\r\n" +
                                          padded("JOHN DOE", 26) + "   2      0.4 \r\n" +
                                          padded("JOHN DOE", 26) + "   1      0.2 \r\n" +
                                          " \r\n"
                                          "Member Totals             " "   3      0.6\r\n"
                                          "Non-member Totals         " "   1      0.2\r\n"
                                          " \r\n"
                                          " \r\n"
                                          " \r\n")
            << programOf(edition);
        // All three records are on paper, the two with equal names side by side. The 0 before
        // "Non-member Totals" is a count of remembered names; without a non-member summary none
        // are kept, while AL AAA's call and time are still totalled.
        EXPECT_EQ(printed(drives), memberPageHeading(1, "05-01-87", "05-01-87") +
                                       "        1      " + padded("JOHN DOE", 27) + "   2      0.4     1   " + stars + "\r\n" +
                                       "        3      " + padded("JOHN DOE", 27) + "   1      0.2     3   " + stars + "\r\n" +
                                       "        2      " + padded("ANN ZED", 27) + "   0      0.0     2   " + stars + "\r\n" +
                                       "\r\n"
                                       "        3      Member Totals              " "   3      0.6     6 \r\n"
                                       "        0      Non-member Totals          " "   1      0.2\r\n"
                                       "\f\r\n")
            << programOf(edition);
    }
}

// Twelve calls by the same non-member, each on a day of its own, so the date shown tells which
// call it belongs to. The date appears on the tenth name echoed, not on the tenth different name,
// as there is only one.
TEST(SummaryRuns, SecondPassShowsTheDateOnEveryTenthName) {
    TempDrives drives;
    std::string calls, notFound, echoes;
    for (int day = 1; day <= 12; ++day) {
        // right() fills with a blank, which would give "01- 1-87"; the character at index 3 is the
        // tens digit of the day and is turned into a zero below.
        std::string date = "01-" + right(day, 2) + "-87";
        if (date[3] == ' ')
            date[3] = '0';
        calls += tos("AB CD", date, tail(0, 6, 0));
        notFound += padded("AB CD", 31) + date + " Not found\n";
        // Both loops of the program see the same records, but they lay the line out differently:
        // the date stands behind 31 columns in pass 1 and behind 32 in the second pass.
        echoes += day == 10 ? padded("AB CD", 32) + date + "\n" : "AB CD\n";
    }
    writeBytes(drives.path("B/CALR-TOS"), calls);
    writeBytes(drives.path("A/USERS"), "");
    Dialogue d = dialogue(Edition::usersum, {"A", "B", "C", "N", "Y", "N"});
    auto run = runProgram("usersum", d.keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(masked(run.screen), d.screen + "No hard copy\nReading USERS file...\nSorting ...\nReading CALR-TOS file...\n" +
                                      notFound + "Creating Summary ...\n\n" + today +
                                      " Time Summary for MERIDOX USERS File\n"
                                      "For the period 01-01-87 thru 01-12-87\n"
                                      "\n"
                                      "\n"
                                      "Member Totals             " "   0      0.0     0 \n"
                                      "Non-member Totals         " "  12      1.2\n"
                                      "\n"
                                      "\n"
                                      "Non-member analysis...\n"
                                      "Sorting ...\n"
                                      "Reading CALR-TOS file...\n" +
                                      echoes + clear + "MERIDOX Non-member Summary for 01-01-87 thru 01-12-87\n" +
                                      "\n"
                                      "     NAME                  CALLS   HOURS\n"
                                      "\n" +
                                      padded("AB CD", 26) + "  12      1.2 \n" +
                                      "Non-member Totals         " "  12      1.2\n"
                                      "   1 Unique Names\n"
                                      "\n");
    EXPECT_FALSE(std::filesystem::exists(drives.path("LPT1.PRN")));
}

// ---------------------------------------------------------------------------
// Printer pages and the 999 limits.

// Users M K001, M K002, ... in key order, each of security 1.
std::string numberedUsers(int count) {
    std::string users;
    // The numbers are filled with zeros to three digits, so that byte order is number order and
    // the sorted list comes out as written. A blank left inside would also split the name in a
    // different place. Counts above 999 would give names of four digits and break that order.
    for (int n = 1; n <= count; ++n) {
        std::string digits = right(n, 3);
        for (char& c : digits)
            if (c == ' ')
                c = '0';
        users += userRecord("M K" + digits, 1, n);
    }
    return users;
}

// A heading is printed when a member needs a new page, not when a page is full: 56 members fit on
// one page with no second heading, and 57 need two. The last case has 9 * 56 + 1 = 505 members,
// which puts a single line on page 10, the first with the longer heading.
TEST(SummaryRuns, MemberListTakes56LinesAPage) {
    struct {
        Edition edition;
        int members;
    } cases[] = {
        {Edition::usersum, 56}, {Edition::usersum, 57}, {Edition::userprune, 57}, {Edition::usersum, 9 * 56 + 1},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), numberedUsers(c.members));
        writeBytes(drives.path("B/CALR-TOS"), "");
        std::vector<std::string> answers = {"A", "B", "C", "Y", "N"};
        if (c.edition == Edition::userprune)
            answers.insert(answers.begin() + 1, "");
        auto run = runProgram(programOf(c.edition), dialogue(c.edition, answers).keys);
        EXPECT_EQ(run.status, 0) << programOf(c.edition) << " " << c.members;
        std::string want;
        for (int n = 1; n <= c.members; ++n) {
            // n % 56 is 1 for the members that open a page: 1, 57 and so on to 505, for which n /
            // 56 + 1 gives pages 1, 2 and 10. With no calls read, both dates of the heading are
            // empty.
            if (n % 56 == 1)
                want += memberPageHeading(n / 56 + 1, "", "");
            std::string digits = right(n, 3);
            for (char& ch : digits)
                if (ch == ' ')
                    ch = '0';
            want += "      " + right(n, 3) + "      " + padded("M K" + digits, 27) + "   0      0.0     1   " + stars +
                    "\r\n";
        }
        // Each user has security 1, so the security total equals the number of members and both
        // numbers come from the same value.
        want += "\r\n      " + right(c.members, 3) + "      Member Totals              " "   0      0.0 " +
                right(c.members, 5) + " \r\n" + "        0      Non-member Totals          " "   0      0.0\r\n" +
                "\f\r\n";
        std::string got = printed(drives);
        EXPECT_EQ(got.size(), want.size()) << programOf(c.edition) << " " << c.members;
        EXPECT_TRUE(sameText(got, want)) << programOf(c.edition) << " " << c.members;
    }
}

TEST(SummaryRuns, PageTenHeadingEndsInColumn80) {
    // The same run as the 505-member case above, the two headings around
    // page 10 shown literally.
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), numberedUsers(9 * 56 + 1));
    writeBytes(drives.path("B/CALR-TOS"), "");
    auto run = runProgram("usersum", dialogue(Edition::usersum, {"A", "B", "C", "Y", "N"}).keys);
    EXPECT_EQ(run.status, 0);
    std::string got = printed(drives);
    // memberPageHeading is not used here on purpose: the member test builds its expected pages
    // with it, so a mistake in the helper would go unseen there. The page 9 text has one line end
    // after the number, the page 10 text two.
    EXPECT_NE(got.find("\f\r\n" + today + "          Time summary for MERIDOX USERS         " + now +
                       "    PAGE  9 \r\n                    For  thru \r\n"),
              std::string::npos);
    EXPECT_NE(got.find("\f\r\n" + today + "          Time summary for MERIDOX USERS         " + now +
                       "    PAGE  10 \r\n\r\n                    For  thru \r\n"),
              std::string::npos);
}

// One line more than on the member pages. The callers have 360 seconds each, so they are listed in
// both editions, including usersum with its threshold. The member list is refused on paper, and
// the printout therefore begins with the heading of the non-members.
TEST(SummaryRuns, NonMemberListTakes57LinesAPage) {
    struct {
        Edition edition;
        int names;
    } cases[] = {{Edition::usersum, 57}, {Edition::usersum, 58}, {Edition::userprune, 58}};
    for (const auto& c : cases) {
        TempDrives drives;
        std::string calls, want;
        for (int n = 1; n <= c.names; ++n) {
            std::string digits = right(n, 3);
            for (char& ch : digits)
                if (ch == ' ')
                    ch = '0';
            calls += tos("N K" + digits, "01-02-87", tail(0, 6, 0));
            if (n % 57 == 1)
                want += nonMemberPageHeading("01-02-87", "01-02-87");
            want += "    " + padded("N K" + digits, 26) + "   1      0.1 \r\n";
        }
        // The total is the number of names times 360 seconds, a tenth of an hour each: 57 give 5.7
        // and 58 give 5.8. The two strings cover just the counts in the table above, so a new
        // count needs its own.
        want += "\r\n    Non-member Totals         " + right(c.names, 4) + "      " + (c.names == 57 ? "5.7" : "5.8") +
                "\r\n" + "   " + right(c.names, 5) + " Unique Names\r\n" + "\f\r\n";
        writeBytes(drives.path("B/CALR-TOS"), calls);
        writeBytes(drives.path("A/USERS"), "");
        std::vector<std::string> answers = {"A", "B", "C", "N", "Y", "Y"};
        if (c.edition == Edition::userprune)
            answers.insert(answers.begin() + 1, "");
        auto run = runProgram(programOf(c.edition), dialogue(c.edition, answers).keys);
        EXPECT_EQ(run.status, 0) << programOf(c.edition) << " " << c.names;
        EXPECT_EQ(printed(drives), want) << programOf(c.edition) << " " << c.names;
    }
}

// Both editions check the size of the file they load, not the number of users they accept. For
// userprune that is USERS.WRK, so a USERS file of 1001 records passes if two of them are deleted,
// while 1000 kept records stop the run after the whole copy has been made.
TEST(SummaryRuns, AUsersFileOfMoreThan999RecordsIsTooBig) {
    // Users M K0001, ... of security 1; with a minimum of 1, userprune
    // deletes those given security 0.
    auto name = [](int n) {
        std::string digits = right(n, 4);
        for (char& ch : digits)
            if (ch == ' ')
                ch = '0';
        return "M K" + digits;
    };
    // `deleted` lists the record numbers that get security 0. With a minimum of 1 those are less
    // than it and go; the rest have exactly 1 and stay.
    auto users = [&name](int count, std::vector<int> deleted = {}) {
        std::string records;
        for (int n = 1; n <= count; ++n) {
            bool gone = std::find(deleted.begin(), deleted.end(), n) != deleted.end();
            records += userRecord(name(n), gone ? 0 : 1, n);
        }
        return records;
    };
    // The screen of the pruning pass for the same arguments. Both lambdas must be given the same
    // count and list, or the expected screen won't fit the file.
    auto pruned = [&name](int count, std::vector<int> deleted = {}) {
        std::string shown;
        for (int n = 1; n <= count; ++n) {
            bool gone = std::find(deleted.begin(), deleted.end(), n) != deleted.end();
            shown += padded(name(n), 31) + (gone ? " 0    Deleted\n" : " 1 \n");
        }
        return shown;
    };
    // What follows the loading when there are no calls: no name is echoed, the period is empty at
    // both ends, and no member is listed because none has time on record.
    const std::string summary =
        "Sorting ...\n"
        "Reading CALR-TOS file...\n"
        "Creating Summary ...\n"
        "\n" +
        today + " Time Summary for MERIDOX USERS File\n" +
        "For the period  thru \n"
        "\n"
        "\n";
    // The file length is counted in records of 128 bytes, and half a record or more at the end
    // counts as one: 63 bytes over leave 999, and 64 bytes over make it 1000, which is one too
    // many. The work file left by the last case has 1000 * 128 = 128000 bytes.
    struct {
        const char* what;
        Edition edition;
        std::string usersFile;
        int status;
        std::string screen;  // after the notices
        long workBytes;      // -1: no USERS.WRK afterwards
    } cases[] = {
        {"999 records", Edition::usersum, users(999), 0,
         "Reading USERS file...\n" + summary + "Member Totals             " "   0      0.0   999 \n" +
             "Non-member Totals         " "   0      0.0\n\n",
         -1},
        {"999 records and 63 bytes", Edition::usersum, users(999) + std::string(63, 'x'), 0,
         "Reading USERS file...\n" + summary + "Member Totals             " "   0      0.0   999 \n" +
             "Non-member Totals         " "   0      0.0\n\n",
         -1},
        {"1000 records", Edition::usersum, users(1000), 2, tooBig, -1},
        {"999 records and 64 bytes", Edition::usersum, users(999) + std::string(64, 'x'), 2, tooBig, -1},
        {"userprune, 1001 records, 999 kept", Edition::userprune, users(1001, {500, 1001}), 0,
         "Creating USERS.WRK on default drive\n" + pruned(1001, {500, 1001}) + "Reading USERS.WRK file...\n" +
             summary + "Member Totals             " "   0     0.0    999 \n" +
             "Non-member Totals         " "   0      0.0\n\n",
         -1},
        {"userprune, 1000 kept", Edition::userprune, users(1000), 2,
         "Creating USERS.WRK on default drive\n" + pruned(1000) + tooBig, 128000},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), c.usersFile);
        writeBytes(drives.path("B/CALR-TOS"), "");
        std::vector<std::string> answers = {"A", "B", "C", "N", "N"};
        if (c.edition == Edition::userprune)
            answers.insert(answers.begin() + 1, "1");
        Dialogue d = dialogue(c.edition, answers);
        auto run = runProgram(programOf(c.edition), d.keys);
        EXPECT_EQ(run.status, c.status) << c.what;
        std::string want = d.screen + "Summarize members only\nNo hard copy\n" + c.screen;
        std::string got = masked(run.screen);
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(sameText(got, want)) << c.what;
        if (c.workBytes < 0)
            EXPECT_FALSE(std::filesystem::exists(drives.path("USERS.WRK"))) << c.what;
        else
            EXPECT_EQ(static_cast<long>(std::filesystem::file_size(drives.path("USERS.WRK"))), c.workBytes) << c.what;
        // USER-SUM exists for exactly those runs that got through, since a file that is too big
        // stops the run before the summary.
        EXPECT_EQ(std::filesystem::exists(drives.path("C/USER-SUM")), c.status == 0) << c.what;
    }
}

// Beyond 999 names a caller is reported but not remembered. The repeated calls at the end test
// both sides of this: the last new caller is refused again with a second notice, while N K0001 is
// still found in the full table and gets a second call.
TEST(SummaryRuns, NonMemberTableHolds999Names) {
    // No users. Callers N K0001, N K0002, ... of 360 seconds each; after
    // them the last new caller once more and N K0001 once more.
    struct {
        int distinct;
        bool incomplete;
    } cases[] = {{999, false}, {1000, true}};
    for (const auto& c : cases) {
        TempDrives drives;
        auto name = [](int n) {
            std::string digits = right(n, 4);
            for (char& ch : digits)
                if (ch == ' ')
                    ch = '0';
            return "N K" + digits;
        };
        // For 999 names the order is 1 to 999 and then 1, which makes 1000 calls. For 1000 names
        // it is 1 to 1000, then 1000, then 1, which makes 1002.
        std::vector<int> order;
        for (int n = 1; n <= c.distinct; ++n)
            order.push_back(n);
        if (c.incomplete)
            order.push_back(c.distinct);
        order.push_back(1);
        std::string calls, notFound, echoes;
        int echoCount = 0;
        for (int n : order) {
            calls += tos(name(n), "01-01-87", tail(0, 6, 0));
            notFound += padded(name(n), 31) + "01-01-87 Not found\n";
            // A refused name gets the extra notice in pass 1 and is silent in the second pass. It
            // is left out before echoCount goes up, so it doesn't shift the rhythm of one date for
            // every ten names echoed.
            if (n > 999) {
                notFound += "Non-member count exceeds  999 - Summary incomplete\n";
                continue;
            }
            ++echoCount;
            echoes += echoCount % 10 == 0 ? padded(name(n), 32) + "01-01-87\n" : name(n) + "\n";
        }
        std::string screenNames, reportNames;
        for (int n = 1; n <= 999; ++n) {
            // N K0001 alone has two calls, 720 seconds or 0.2 hours. The others have one call of
            // 360 seconds each.
            std::string line = padded(name(n), 26) + (n == 1 ? "   2      0.2 " : "   1      0.1 ");
            screenNames += line + "\n";
            reportNames += line + "\r\n";
        }
        writeBytes(drives.path("B/CALR-TOS"), calls);
        writeBytes(drives.path("A/USERS"), "");
        Dialogue d = dialogue(Edition::usersum, {"A", "B", "C", "N", "Y", "N"});
        auto run = runProgram("usersum", d.keys);
        EXPECT_EQ(run.status, 0) << c.distinct;
        // Pass 1 totals all calls of non-members, remembered or not: 1002 calls of a tenth of an
        // hour are 100.2. The totals under the name list cover the remembered names only, 999 + 1
        // = 1000 calls, so in the incomplete case the two totals lines differ.
        std::string pass1Totals = c.incomplete ? "1002    100.2" : "1000    100.0";
        std::string want = d.screen + "No hard copy\nReading USERS file...\nSorting ...\nReading CALR-TOS file...\n" +
                           notFound + "Creating Summary ...\n\n" + today + " Time Summary for MERIDOX USERS File\n" +
                           "For the period 01-01-87 thru 01-01-87\n"
                           "\n"
                           "\n"
                           "Member Totals             " "   0      0.0     0 \n"
                           "Non-member Totals         " + pass1Totals + "\n" +
                           "\n"
                           "\n"
                           "Non-member analysis...\n"
                           "Sorting ...\n"
                           "Reading CALR-TOS file...\n" +
                           echoes + clear + "MERIDOX Non-member Summary for 01-01-87 thru 01-01-87\n" +
                           (c.incomplete ? "(Incomplete list - reached 999 name limit)\n" : "") +
                           "\n"
                           "     NAME                  CALLS   HOURS\n"
                           "\n" +
                           screenNames +
                           "Non-member Totals         " "1000    100.0\n"
                           " 999 Unique Names\n"
                           "\n";
        std::string got = masked(run.screen);
        EXPECT_EQ(got.size(), want.size()) << c.distinct;
        EXPECT_TRUE(sameText(got, want)) << c.distinct;
        std::string report = reportText(drives);
        // The note about the incomplete list has one blank before "name limit" on the screen and
        // two in the report. Both spellings are what the program is expected to write, so don't
        // make them alike.
        std::string wantReport = today + " Time Summary for MERIDOX USERS File\r\n" +
                                 "For the period 01-01-87 thru 01-01-87\r\n"
                                 " \r\n"
                                 "NAME                      CALLS   HOURS\r\n"
                                 " \r\n"
                                 "Member Totals             " "   0      0.0\r\n"
                                 "Non-member Totals         " + pass1Totals + "\r\n" +
                                 " \r\n"
                                 " \r\n"
                                 " \r\n"
                                 "MERIDOX Non-member Summary for 01-01-87 thru 01-01-87\r\n" +
                                 (c.incomplete ? "(Incomplete list - reached 999  name limit)\r\n" : "") +
                                 " \r\n"
                                 "     NAME                  CALLS   HOURS\r\n"
                                 " \r\n" +
                                 reportNames +
                                 "Non-member Totals         " "1000    100.0\r\n"
                                 " 999 Unique Names\r\n";
        EXPECT_EQ(report.size(), wantReport.size()) << c.distinct;
        EXPECT_TRUE(sameText(report, wantReport)) << c.distinct;
    }
}

}  // namespace
