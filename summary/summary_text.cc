// What usersum and userprune say about themselves on --help.
#include <string>

#include "summary/summary.h"

namespace summary {

namespace {

// The part both editions share, after their own first lines and questions.
constexpr std::string_view sharedHelp =
    R"(Only the first character of a drive answer counts (B and B: both name drive
B); an answer starting with Y or y is yes, anything else no.

Drives are folders of the current directory: drive A is ./A. Point a drive
at the board's own folder with a symbolic link: ln -s /srv/board A

Files:
  A/USERS      read only, never changed; 128-byte user records
  B/CALR-TOS   read only: the calls, as callscan wrote them
  C/USER-SUM   the report, made anew: text with CR LF line ends and a final
               byte 26; callers' names are copied as they are, so view it
               with less, not cat
  LPT1.PRN     the printer, in the current directory: appended to when hard
               copy is asked (print it with lp, or make it a FIFO a spooler
               reads)
A missing USERS or CALR-TOS is "File not found" (Error 53); nothing is made.
The printer is never a terminal nor a file of the board, and one that takes
no byte for 60 seconds is given up (Error 24). While it runs, the program
holds USER-SUM's folder and the current directory: a second run of the
suite that would write there stops at once (Error 55), and one that comes
to print waits its turn.

The screen lists each caller found, "Not found" for callers who are not
users, then one line per user with at least 0.1 hours: name, calls, hours
and security level; the member totals line adds the sum of the security
levels of all users loaded.

Keys: Esc while the users are loaded, CALR-TOS is read or the lists are
written stops the run ("STOP in line 1010"), keeping what USER-SUM holds so
far. Ctrl-C while "Sorting .." shows abandons the sort. At a question,
Ctrl-C ends the program. Answers may come from a file or a pipe, one a line;
the bytes after the last answer are keys pressed ahead.

Exit status:
  0    the summary is done
  1    an error stop ("Error 61 at line 760"); a failure of the system is
       also named on standard error, with the file and the reason
  2    stopped with Esc, or "USERS file too big" (more than 999 users)
  64   an argument other than -h, --help or --version
  128+N  ended by signal N (files closed, terminal restored)
)";

// Joins one edition's own opening, the help both editions share and a closing pointer to the
// manual page. `own` has to end with a line feed, because nothing is put between it and the shared
// part: without one, "Only the first character..." would run on from the last question. Whatever
// stands in the shared part is printed for both editions, so it must hold for both.
std::string helpOf(std::string_view own, std::string_view program) {
    // Each view is turned into a std::string before it is joined, since a string_view has no +
    // here. The shared part ends its own last line, so the "\n" before "See" makes a blank line;
    // for "usersum" the closing line starts "See usersum(1)".
    return std::string(own) + std::string(sharedHelp) + "\nSee " + std::string(program) +
           "(1) for every message and what to do about it.\n";
}

// The raw text is printed as it stands, so it begins right after the bracket and keeps to the left
// margin; a closing bracket directly followed by a double quote would end it early. The questions
// stand in the order they are asked, which piped answers rely on: A, B, C, N, N is a full set of
// five lines, and a yes to the fifth calls for a sixth.
const std::string usersumHelp = helpOf(

R"(Usage: usersum [-h | --help | --version]

Totals each registered user's calls and hours from CALR-TOS and USERS into
the report USER-SUM, on the screen and, when asked, on the printer; can add
a summary of the callers who are not registered users.

It clears the screen and asks, one typed line each:
  USERS file is on drive:                       e.g. A
  CALR-TOS file is on drive:                    e.g. B
  USER-SUM file will be on drive:               e.g. C
  Do you want a member list on hard copy? (Y/N)
  Do you want a non-member summary (Y/N)
  Do you want non-members on hard copy? (Y/N)   only after a yes
)",
                                        "usersum");

// The minimum is the second question here, so a set of piped answers is one line longer than for
// usersum. With 10 typed, level 9 is left out and 10 is kept; 266 is kept too, its low byte being
// 10. USERS.WRK is described here because the shared list of files leaves it out.
const std::string userpruneHelp = helpOf(R"(Usage: userprune [-h | --help | --version]

As usersum, after copying USERS to USERS.WRK in the current directory
without the users whose security level (its low byte) is below the minimum
typed; the summary then covers the users kept. USERS.WRK holds passwords:
it is readable by its owner only, and removed at the normal end of the run.

It clears the screen and asks, one typed line each:
  USERS file is on drive:                       e.g. A
  Delete USERS with security less than:         e.g. 10 (empty: none)
  CALR-TOS file is on drive:                    e.g. B
  USER-SUM file will be on drive:               e.g. C
  Do you want a member list on hard copy? (Y/N)
  Do you want a non-member summary (Y/N)
  Do you want non-members on hard copy? (Y/N)   only after a yes
)",
                                          "userprune");

}  // namespace

// Stands below the help strings because objects at this level are initialised from top to bottom
// within a file; above them it would be built from a string not yet constructed.
const suite::ProgramText usersumText{"usersum", usersumHelp};
const suite::ProgramText userpruneText{"userprune", userpruneHelp};

}  // namespace summary
