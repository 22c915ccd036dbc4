// The three conversions the programs apply to record contents.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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

// The commonest form of a number by far, a record's count or duration:
// blanks, then one to nine digits and nothing after them. True with its
// value (numericValue's own) in `value`; false for any other text, which
// only numericValue reads. Inline, since it runs for every field of every
// record.
namespace detail {

// blanksThenDigits for a text of W bytes (1 to 8), all of them at once: in
// a word with the text's first byte lowest, every byte must be a blank or
// a digit, with every blank below every digit.
template <std::size_t W>
inline bool blanksThenDigitsInWord(const char* text, int& value) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t inText = W == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * W)) - 1;
    constexpr std::uint64_t highBits = 0x80 * ones & inText;
    std::uint64_t word = 0;
    std::memcpy(&word, text, W);
    // Digits become 0 to 9; a byte is no digit when adding 118 to its low
    // seven bits, or the byte itself, sets its top bit.
    const std::uint64_t lessZero = word ^ (0x30 * ones & inText);
    const std::uint64_t notDigit = (((lessZero & 0x7F * ones) + 0x76 * ones) | lessZero) & highBits;
    // A blank is a byte that is zero once blanks are taken away.
    const std::uint64_t lessBlank = word ^ (0x20 * ones & inText);
    const std::uint64_t blank = ~(((lessBlank & 0x7F * ones) + 0x7F * ones) | lessBlank) & highBits;
    const std::uint64_t digit = highBits & ~notDigit;
    if ((digit | blank) != highBits || digit == 0 || blank >= (digit & (~digit + 1)))
        return false;
    // The digits moved to the top of the word, zeros below them, then
    // joined in pairs, fours and eights.
    std::uint64_t n = (lessZero & 0x0F * ones) << (8 * (8 - W));
    n = (n * (1 + (10 << 8))) >> 8;
    n = ((n & 0x00FF00FF00FF00FFu) * (1 + (100 << 16))) >> 16;
    n = ((n & 0x0000FFFF0000FFFFu) * (1 + (std::uint64_t{10000} << 32))) >> 32;
    value = static_cast<int>(n & 0xFFFFFFFFu);
    return true;
}

}  // namespace detail

inline bool blanksThenDigits(std::string_view text, int& value) {
    if constexpr (std::endian::native == std::endian::little) {
        // The widths of a call record's duration fields.
        switch (text.size()) {
        case 2:
            return detail::blanksThenDigitsInWord<2>(text.data(), value);
        case 3:
            return detail::blanksThenDigitsInWord<3>(text.data(), value);
        case 4:
            return detail::blanksThenDigitsInWord<4>(text.data(), value);
        default:
            break;
        }
    }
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

// Nearest 16-bit integer, halves away from zero; outside the range: 6.
std::int16_t roundToInt(double value);

}  // namespace suite
