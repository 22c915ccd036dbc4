// What the terminal's three host files ask of each other: the screen
// (screen_posix.cc), the keyboard (keyboard_posix.cc), and the signals and
// the Session (session_posix.cc). Each keeps its state to itself; these are
// the only ways in. Only those three files include it.
#pragma once

#include <chrono>
#include <string_view>

namespace host::posix {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- the screen

// What every key poll does first: the screen's held output goes out once
// it has waited long enough.
void screenAtPoll(Clock::time_point now);
// Writes out what the screen holds, if anything, before a wait.
void sendHeldScreen();
// The screen afresh for a Session. What goes out before it (the run's held
// writes, registered by beforeScreenSends) is the run's, and stays.
void startScreen();
// The screen's last output, on every way out, and a failed screen write
// named once on standard error. Once the run is ending by a signal
// (`afterSignal`), a slow reader is waited for only while it takes
// something every few seconds.
void writeOutScreenAtEnd(std::string_view programName, bool afterSignal);
// Whether a write to the screen has failed since the Session started.
bool screenFailed();

// ---------------------------------------------------------------- the keyboard

// The keyboard afresh for a Session: whether it is a terminal and, if it
// is, the settings of each mode worked out from those it has now.
void startKeyboard();
// The terminal's own settings back; the run may still switch it again.
void restoreTerminal();
// The terminal's own settings back for good: from here on it is read as a
// pipe is, as without a Session.
void releaseTerminal();
// For the signal handlers, which may come between any two steps of the
// run: they only set settings worked out before, and only once the run
// has switched the terminal.
void handlerPutsTerminalBack();
void handlerSetsRunMode();

}  // namespace host::posix
