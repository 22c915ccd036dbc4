// Call records as callstats reads them.
#include "callstats/readings.h"

#include <algorithm>

#include "callstats/output.h"
#include "common/board_records.h"

namespace callstats {

bool namesACaller(std::string_view record) {
    // The record must reach at least to the name's place, or substr throws std::out_of_range.
    std::string_view name = record.substr(suite::callerNameAt, suite::callerNameWidth);
    return std::any_of(name.begin(), name.end(), [](char c) { return c != ' ' && c != '\0'; });
}

bool cutShort(std::string_view record) {
    auto hasZero = [record](int at, int width) {
        return record.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(width)).find('\0') !=
               std::string_view::npos;
    };
    // One zero byte in one of the three fields is enough; the name is not looked at.
    return hasZero(suite::callDateAt, suite::callDateWidth) || hasZero(suite::callItemAt, suite::callItemWidth) ||
           hasZero(suite::carriedTailAt, suite::carriedTailWidth);
}

std::string durationStop(const summary::CallVerdict& verdict) {
    // No seconds at all means that the duration could not be held as a number.
    if (!verdict.seconds)
        return "a duration too large to be a number of seconds";
    // Call this only for a verdict that stops the run: the sign alone picks the text, so an
    // ordinary duration would be described as out of range too.
    if (*verdict.seconds > 0)
        return "a duration of " + grouped(*verdict.seconds) + " seconds, past 32,767 (over 9 hours)";
    return "a duration of " + grouped(*verdict.seconds) + " seconds, below -32,768";
}

}  // namespace callstats
