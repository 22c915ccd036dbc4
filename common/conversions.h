// The three conversions the programs apply to record contents.
#pragma once

#include <cstdint>
#include <string_view>

namespace suite {

// 16-bit signed integer from the first two bytes, low byte first.
// A text shorter than two bytes fails with 5.
std::int16_t twoByteInt(std::string_view text);

// Blanks, tabs and line feeds: what a number and a typed answer skip.
inline bool isFiller(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The value of the number the text begins with, 0 when it begins with none.
// Blanks, tabs and line feeds are skipped anywhere before or inside the
// number; E or D starts an exponent; &H and &O (or & and an octal digit)
// start a hexadecimal or octal integer. Beyond the double range: 6.
double numericValue(std::string_view text);

// The commonest form of a number by far, a record's count or duration:
// blanks, then one to nine digits and nothing after them. True with its
// value (numericValue's own) in `value`; false for any other text, which
// only numericValue reads. Inline, since it runs for every field of every
// record.
inline bool blanksThenDigits(std::string_view text, int& value) {
    int whole = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == ' ') {
            if (digits != 0)
                return false;
            continue;
        }
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || ++digits > 9)
            return false;
        whole = whole * 10 + static_cast<int>(digit);
    }
    value = whole;
    return digits != 0;
}

// The nearest whole number, halves away from zero, as the C library's
// round() gives it; a value that is not a number stays as it is.
double roundHalfAway(double x);

// Nearest 16-bit integer, halves away from zero; outside the range: 6.
std::int16_t roundToInt(double value);

}  // namespace suite
