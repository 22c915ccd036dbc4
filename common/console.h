// The console dialogue: the screen and the printer as print targets, the
// prompted answer, the key poll and the notices that end a run.
#pragma once

#include <string>
#include <string_view>

#include "common/file_table.h"
#include "common/host/printer.h"
#include "common/host/terminal.h"
#include "common/print_layout.h"

namespace suite {

// 80 columns; the programs end the line themselves after column 80.
class Screen : public PrintTarget {
public:
    Screen() : PrintTarget(80, true) {}
    // What the run holds back in `files` goes out before the screen's own
    // output does: what the screen shows as done is in the files.
    explicit Screen(FileTable& files);
    // A screen nobody sees, for a program that wants a run's figures and
    // not its screen: nothing is laid out, and nothing reaches the host.
    // It asks nothing either: such a run has its answers already.
    struct Unseen {};
    explicit Screen(Unseen) : PrintTarget(80, true) { discardEverything(); }
    ~Screen() override;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Screen start: cleared, cursor at line 1, column 1.
    void start();

    // Shows the prompt, "?" and a blank, reads one line and returns the
    // answer; a malformed line gets "?Redo from start" and the prompt again.
    std::string ask(std::string_view prompt);

    // The screen as it stood at `moment`: what was printed since is
    // dropped, for a held write that failed then.
    void backTo(const WriteMoment& moment);

protected:
    void sendText(std::string_view bytes) override;
    void sendLineEnd() override;

private:
    FileTable* files_ = nullptr;
};

// 80 columns, CR LF line ends, the line ended after column 80.
class Printer : public PrintTarget {
public:
    Printer() : PrintTarget(80, false) {}
    // LPT1.PRN joins the files the run has open in `files`: it must not be
    // one of them, nor be opened again as one.
    explicit Printer(FileTable& files) : PrintTarget(80, false), files_(&files) {}

    // A print list of the single character 12: the form feed, then the line end.
    void formFeed();

protected:
    void sendText(std::string_view bytes) override;
    void sendLineEnd() override;
    void beforeOutput() override;

private:
    host::PrinterSpool spool_;
    FileTable* files_ = nullptr;
};

// A typed line read as an answer: the answer, or a line that must be typed
// again.
struct ParsedAnswer {
    bool redo = false;
    std::string answer;
};
ParsedAnswer parseAnswer(std::string_view line);

inline constexpr char escKey = 27;
inline constexpr char ctrlCKey = 3;

// Takes the waiting key, if any; true when it was the one character `code`.
bool keyPressed(char code);

// Thrown where the operator pressed Esc; the run ends with the stop notice.
struct StopRun {};

// The stop notice: an end of the screen line, "STOP" and where the run
// stopped (" at address 1E47:0123" or " in line 120"), and an empty line.
void stopNotice(Screen& screen, std::string_view where);

// The report of a failure no handler took: the error's text and where.
void errorReport(Screen& screen, int errorNumber, std::string_view where);

// " at address " and a code location, four hexadecimal digits, a colon and
// four more, upper case.
std::string addressText(unsigned segment, unsigned offset);

// The normal end: the screen line ended once.
void programEnd(Screen& screen);

}  // namespace suite
