// The two editions of the summary.
#include "summary/summary.h"

namespace summary {

// The rule notePeriod applies under laterDatesOnly lets the first dated call fix the period's
// start; calls after it can move only the end.
const Edition plainEdition{
    .programName = "usersum",
    .text = usersumText,
    .prunesUsers = false,
    .loadsWorkFile = false,
    .readingUsersLine = "Reading USERS file...",
    .blankNameEndsList = true,
    .periodRule = PeriodRule::laterDatesOnly,
    .authTotalPrinterField = " ##### ",
    .memberHoursScreenField = "#####.#",
    .authTotalScreenField = " ##### ",
    .listsOnlyTenthHourNonMembers = true,
    .errorHint = "",
    .removesWorkFile = false,
};

// Under yearWindow a call can also move the period's start, and a call whose year sorts below "81"
// leaves the end where it is.
const Edition pruningEdition{
    .programName = "userprune",
    .text = userpruneText,
    .prunesUsers = true,
    .loadsWorkFile = true,
    .readingUsersLine = "Reading USERS.WRK file...",
    .blankNameEndsList = false,
    .periodRule = PeriodRule::yearWindow,
    .authTotalPrinterField = "###### ",
    .memberHoursScreenField = "####.#",
    .authTotalScreenField = "####### ",
    .listsOnlyTenthHourNonMembers = false,
    .errorHint = "Check validity of USERS and CALR-TOS",
    .removesWorkFile = true,
};

}  // namespace summary
