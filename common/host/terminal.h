// The screen (standard output), the keyboard (standard input), the signals
// that end a run early, and the Session that sets them up and puts the
// terminal back; with the lines a program writes on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// ---------------------------------------------------------------- screen

// For the tests (a seam): whether standard output is a terminal.
bool screenIsTerminal();
// Whether the operator's locale (LANG, LC_CTYPE, LC_ALL) speaks UTF-8: the
// glyphs of bytes 0-31 and 127 go out as UTF-8 then.
bool localeIsUtf8();
// Bytes the programs print as text. On a terminal, bytes 0-31 and 127-255
// are shown as code-page 437 glyphs (UTF-8 locale) or "?", so that no byte
// of the data acts on the terminal.
void writeScreenText(std::string_view bytes);
void writeScreenLineEnd();
// ESC [ H ESC [ 2 J on a terminal, a form feed in a transcript.
void clearScreen();
// Screen output is held in the programs' own buffer and goes out here, before
// every answer is read, when the buffer is large, at key polls once a few
// hundredths of a second have passed, and at Session::finish. A screen that
// cannot be written (closed pipe, full disk) drops the output and is reported
// by Session::finish; it never stops the run.
void flushScreen();
// How far the screen's output has come, held output included: a point in it.
std::uint64_t screenOutputMark();
// Drops the held output from `mark` on, as though it had never been printed;
// output that has gone out already stays.
void dropScreenOutputFrom(std::uint64_t mark);
// What the run holds back elsewhere (its files' held writes), written out
// before the screen's output goes, so that what the screen shows as done is
// in the files. It is the one call of the host layer up into the suite:
// the host knows it only by this face.
class HeldOutput {
public:
    virtual void writeOutHeld() = 0;

protected:
    ~HeldOutput() = default;
};
// `held` is written out each time before held screen output goes out and
// before an answer is read; a failure it throws leaves the screen's output
// held. One at a time, kept from one Session to the next; nullptr for none.
void beforeScreenSends(HeldOutput* held);

// ---------------------------------------------------------------- keyboard

bool keyboardIsTerminal();
// One typed line: at most 255 bytes kept, the line end (and a CR before it)
// dropped; "" once input has ended.
std::string readAnswerLine();
// "" when no key is waiting; otherwise one key: one character, or two for a
// key without a character code (the first of them code 0).
std::string pollKey();
// Takes the waiting key, as pollKey does; true when it was the one
// character `code`.
bool pollKeyIs(char code);

// ---------------------------------------------------------------- session

// Thrown out of the screen, keyboard and printer calls after a signal whose
// default action ends the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP and
// the real-time signals), so that the run ends through the same closing of
// files as any other end. runUnderSession catches it outside everything that holds a
// file; Session::finish then gives the run's status, 128 plus the signal's
// number, and endProcess ends the process by the signal itself.
struct Interrupted {
    int signal;
    int exitStatus() const { return 128 + signal; }
};

// Throws Interrupted once one of those signals has been caught, for work
// that goes on for long without touching the screen or the keyboard.
void throwIfInterrupted();

// Held by main() for the whole run, one at a time: catches the signals that
// end a run (those not ignored when the run started), ignores SIGPIPE and
// SIGXFSZ, switches a terminal keyboard between answering and polling, and
// puts the terminal back as it found it on every way out. A fault (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) only puts the terminal back before it goes
// on to the action it had before the Session. SIGTSTP puts the terminal back
// and stops the program (by SIGSTOP); SIGCONT sets the mode the run is in
// again. Without a Session
// the screen and keyboard calls still work, a terminal keyboard being read
// like a pipe.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The program's exit status once the screen has been flushed: a screen
    // that could not be written turns a normal end into status 1, with one
    // line on standard error; after a signal that ends the run it is 128
    // plus the signal's number, whatever `status` says. Never throws, so main()
    // may call it after catching Interrupted.
    int finish(int status, std::string_view programName);
};

// Called by main() once its Session has gone: a run ended by a signal dies
// now by that same signal, its default action raised again,
// so that the shell sees 128 plus its number and a loop around the program
// stops as it would for any other program. Otherwise gives back `status`.
int endProcess(int status);

// A program's whole run, as main() holds it: `run` under a Session; the
// screen written out and the terminal put back however it ends, a signal's
// end included (its files are closed by then); then the process ended as
// the run ended. Gives the exit status.
template <class Run>
int runUnderSession(std::string_view programName, Run&& run) {
    int status = 0;
    {
        Session session;
        try {
            status = run();
        } catch (const Interrupted&) {
            // The signal decides the status below.
        }
        status = session.finish(status, programName);
    }
    return endProcess(status);
}

// One line on standard error, "PROGRAM: DETAIL", naming a failure of the
// host after the error report; nothing when `detail` is empty.
void reportHostFailure(std::string_view programName, std::string_view detail);

// Text written straight to standard output or standard error, outside the
// screen (for --help and the usage line); false when it could not be.
bool writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

}  // namespace host
