// Today's date and the time of day as the reports print them.
#pragma once

#include <string>

#include "common/host/clock.h"

namespace suite {

// "mm-dd-yyyy".
std::string dateText(const host::LocalTime& now);
// "hh:mm:ss", rounded to the nearest second; the hour is not wrapped, so
// the last half second of a day reads "24:00:00".
std::string timeText(const host::LocalTime& now);

std::string dateText();
std::string timeText();

}  // namespace suite
