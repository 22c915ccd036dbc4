// What callstats says of one call record, for the history and the check
// alike: whether it names a caller, whether it was cut short as it was
// written, and why a duration stops the summary.
#pragma once

#include <string>
#include <string_view>

#include "summary/summary_run.h"

namespace callstats {

// A record that names a caller: its name is not all blanks and zero bytes.
bool namesACaller(std::string_view record);

// A record cut short as a logon still being written leaves it: a zero byte
// (which is also what a byte past the file's end reads as) in its date, its
// logon time or its duration.
bool cutShort(std::string_view record);

// Why the duration of a record whose verdict stops the run does so: "a
// duration past 32,767 seconds (over 9 hours)".
std::string durationStop(const summary::CallVerdict& verdict);

}  // namespace callstats
