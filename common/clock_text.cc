// Date and time texts from the host's clock.
#include "common/clock_text.h"

#include <cstdio>

namespace suite {

std::string dateText(const host::LocalTime& now) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
    return text;
}

std::string timeText(const host::LocalTime& now) {
    int hour = now.hour;
    int minute = now.minute;
    int second = now.second;
    // `second` is raised only when the hundredths reach 50. Each carry resets its own unit before
    // raising the next: 09:59:59.99 becomes 10:00:00.
    if (now.hundredths >= 50 && ++second == 60) {
        second = 0;
        if (++minute == 60) {
            minute = 0;
            ++hour;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    return text;
}

std::string dateText() { return dateText(host::localTimeNow()); }
// Rounding never touches the date, so "24:00:00" belongs to the day that is ending.
std::string timeText() { return timeText(host::localTimeNow()); }

}  // namespace suite
