// The program lines of a summary run, as its error reports name them.
#pragma once

#include <cstdint>
#include <string>

namespace summary {

// The program lines a failure or a stop is reported at: each step of the
// run has its own.
enum class Line : std::int16_t {
    dialogue = 100,
    notices = 170,
    pruneOpenUsers = 200,
    pruneCreateWork = 210,
    pruneCount = 230,
    pruneRead = 240,
    pruneShow = 250,
    pruneCompare = 260,
    pruneWrite = 270,
    pruneClose = 290,
    loadOpen = 300,
    loadCount = 310,
    tooBigStop = 325,
    loadRead = 340,
    loadKey = 360,
    loadStore = 380,
    sortUsers = 400,
    passOpen = 500,
    passCount = 510,
    passRead = 530,
    passPeriod = 540,
    passDuration = 550,
    passName = 560,
    passFind = 570,
    passFound = 580,
    nonMemberNote = 600,
    nonMemberStore = 620,
    reportOpen = 700,
    reportHeading = 710,
    reportRead = 730,
    reportPage = 740,
    reportPrinterLine = 750,
    reportLine = 760,
    reportTotals = 780,
    reportPrinterTotals = 790,
    nonMemberClose = 800,
    nonMemberMove = 810,
    nonMemberSort = 830,
    nonMemberOpen = 840,
    nonMemberCount = 845,
    nonMemberRead = 850,
    nonMemberFind = 860,
    nonMemberHeading = 870,
    nonMemberPage = 880,
    nonMemberLine = 890,
    nonMemberTotals = 900,
    endOfRun = 950,
    removeWork = 960,
    escStop = 1010,
    errorStopStop = 1030,
};

// The line as an error report names it: "550".
inline std::string lineText(Line line) { return std::to_string(static_cast<int>(line)); }

}  // namespace summary
