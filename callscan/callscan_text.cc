// What callscan says about itself on --help.
#include "callscan/run_callscan.h"

namespace callscan {

// Holds what callscan answers to --help and --version, which main() hands to
// suite::answerArguments before a run can start. The page is one raw string, so each line break
// and blank between its delimiters is part of the text. It restates facts that other code decides,
// and both must change together: the two questions are asked in Run::scan, statuses 1 and 2 are
// returned by runCallscan, and 1E47:01E9 is codeSegment with Place::writeRecord. The include must
// stay, because its extern declaration gives this const object the external linkage that main()
// needs.
const suite::ProgramText programText{
    "callscan",
    R"(Usage: callscan [-h | --help | --version]

Turns the board's callers log CALLERS into the call records CALR-TOS: one
64-byte record for each logon line (a line holding " on at") that is not the
operator's own (SYSOP). usersum and userprune then read CALR-TOS.

It clears the screen and asks, one typed line each:
  CALLERS file is on drive:         the drive letter of the log, e.g. A
  CALR-TOS file will be on drive:   the drive letter for the records, e.g. B
Type the bare letter: A, not A: (callscan uses the whole answer).

Drives are folders of the current directory: drive A is ./A. Point a drive
at the board's own folder with a symbolic link: ln -s /srv/board A

Files:
  A/CALLERS   read only, never changed; at most 32767 records of 64 bytes
  B/CALR-TOS  this run's records, built as B/CALR-TOS.NEW and put in the
              old file's place once the whole log is scanned; a run that
              does not finish leaves the old CALR-TOS as it was
A missing CALLERS is "File not found"; nothing is created then. While it
runs, callscan holds CALR-TOS's folder: a second run of the suite writing
there stops at once with "File already open".

Keys: Esc while the log is scanned stops the run; the old CALR-TOS stays.
Answers may come from a file or a pipe, one a line; the bytes after the last
answer are keys pressed ahead, one taken after each record.

Exit status:
  0    the scan is done
  1    an error report ("Disk full at address 1E47:01E9"); a failure of the
       system is also named on standard error, with the file and the reason
  2    stopped with Esc
  64   an argument other than -h, --help or --version
  128+N  ended by signal N (files closed, terminal restored)

See callscan(1) for every message and what to do about it.
)",
};

}  // namespace callscan
