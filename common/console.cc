// The screen, the printer, answers and the notices that end a run.
#include "common/console.h"

#include <cstdio>

#include "common/conversions.h"
#include "common/error_numbers.h"

namespace suite {

void Screen::start() {
    beforeOutput();
    if (!discarding())
        host::clearScreen();
    setColumn(0);
}

std::string Screen::ask(std::string_view prompt) {
    for (;;) {
        print({prompt, "? "}, LineEnd::keepOpen);
        std::string line = host::readAnswerLine();
        // A typed line shows on a terminal by itself; from a file or a pipe
        // it is written back, so a transcript reads like the screen. It is
        // text from outside like any other: on a terminal screen its control
        // bytes show as glyphs and never act on the terminal. It goes to the
        // host outside the column count, so no line end of the programs' own
        // cuts it, and the column is 0 after it.
        if (!host::keyboardIsTerminal()) {
            host::writeScreenText(line);
            host::writeScreenLineEnd();
        }
        setColumn(0);
        ParsedAnswer parsed = parseAnswer(line);
        if (!parsed.redo)
            return parsed.answer;
        print({"?Redo from start"});
    }
}

void Screen::sendText(std::string_view bytes) {
    host::writeScreenText(bytes);
}

void Screen::sendLineEnd() {
    host::writeScreenLineEnd();
}

Screen::Screen(FileTable& files) : PrintTarget(80, true), files_(&files) {
    files.momentsFrom(*this);
    host::beforeScreenSends(&files);
}

Screen::~Screen() {
    if (files_ != nullptr)
        host::beforeScreenSends(nullptr);
}

void Screen::backTo(const WriteMoment& moment) {
    if (!discarding())
        host::dropScreenOutputFrom(moment.screenOutput);
    setColumn(moment.column);
}

void Printer::formFeed() { print({"\f"}); }

void Printer::beforeOutput() {
    // What the run holds back goes to its files before the printer moves on.
    if (files_ != nullptr)
        files_->writeOutHeld();
    if (spool_.isOpen())
        return;
    // The printer's folder is the run's while it prints: another run of
    // the suite printing there is waited for.
    spool_.open(files_ != nullptr ? &files_->folderLocks() : nullptr);
    if (files_ == nullptr)
        return;
    try {
        files_->addPrinter(spool_.file());
    } catch (const SuiteError&) {
        spool_.close();
        throw;
    }
}

void Printer::sendText(std::string_view bytes) { spool_.send(bytes); }

void Printer::sendLineEnd() { spool_.send("\r\n"); }

ParsedAnswer parseAnswer(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && isFiller(line[at]))
        ++at;
    ParsedAnswer parsed;
    std::string_view rest;
    if (at < line.size() && line[at] == '"') {
        auto close = line.find('"', at + 1);
        if (close == std::string_view::npos) {
            parsed.answer = std::string(line.substr(at + 1));
        } else {
            parsed.answer = std::string(line.substr(at + 1, close - at - 1));
            rest = line.substr(close + 1);
        }
    } else {
        auto comma = line.find(',', at);
        std::string_view answer = line.substr(at, comma == std::string_view::npos ? line.size() - at : comma - at);
        while (!answer.empty() && answer.back() == ' ')
            answer.remove_suffix(1);
        parsed.answer = std::string(answer);
        if (comma != std::string_view::npos)
            rest = line.substr(comma);
    }
    while (!rest.empty() && isFiller(rest.front()))
        rest.remove_prefix(1);
    if (!rest.empty()) {
        parsed.redo = true;
        parsed.answer.clear();
    }
    return parsed;
}

bool keyPressed(char code) { return host::pollKeyIs(code); }

void stopNotice(Screen& screen, std::string_view where) {
    screen.endLine();
    screen.print({"STOP", where});
    screen.endLine();
}

void errorReport(Screen& screen, int errorNumber, std::string_view where) {
    screen.endLine();
    screen.print({errorText(errorNumber), where});
    screen.endLine();
}

std::string addressText(unsigned segment, unsigned offset) {
    char text[32];
    std::snprintf(text, sizeof text, " at address %04X:%04X", segment & 0xFFFFu, offset & 0xFFFFu);
    return text;
}

void programEnd(Screen& screen) { screen.endLine(); }

}  // namespace suite
