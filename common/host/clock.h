// The host's clock: the local date and time of day.
#pragma once

namespace host {

struct LocalTime {
    int year, month, day;
    int hour, minute, second, hundredths;
};

LocalTime localTimeNow();

}  // namespace host
