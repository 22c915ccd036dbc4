// The three conversions the programs apply to record contents.
#pragma once

#include <cstdint>
#include <string_view>

namespace suite {

// 16-bit signed integer from the first two bytes, low byte first.
// A text shorter than two bytes fails with 5.
std::int16_t twoByteInt(std::string_view text);

// The value of the number the text begins with, 0 when it begins with none.
// Blanks, tabs and line feeds are skipped anywhere before or inside the
// number; E or D starts an exponent; &H and &O (or & and an octal digit)
// start a hexadecimal or octal integer. Beyond the double range: 6.
double numericValue(std::string_view text);

// Nearest 16-bit integer, halves away from zero; outside the range: 6.
std::int16_t roundToInt(double value);

}  // namespace suite
