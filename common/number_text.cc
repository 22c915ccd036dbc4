// Number layout and number fields. Every rounding here works on the exact
// decimal expansion of the stored binary value, so that a value lying a hair
// below a half rounds down and one a hair above rounds up, whatever the
// C library's own rounding mode would do.
#include "common/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace suite {

namespace {

// A finite non-zero value as digits d0 d1 d2 ... (d0 not 0, no trailing
// zeros) standing for d0.d1d2... times ten to `exponent`.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// How a kind of number is written when it needs exponential form: singles
// keep 7 significant digits and mark the exponent with E, doubles 16 and D.
struct Precision {
    int significant;
    char letter;
};

constexpr Precision singlePrecision{7, 'E'};
constexpr Precision doublePrecision{16, 'D'};

void dropTrailingZeros(std::string& digits) {
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// A finite value's magnitude exactly as m * 2^e, read off its stored bits:
// 52 of fraction and 11 of exponent, with the leading 1 implied except for
// the smallest values. m is below 2^53.
struct Binary {
    std::uint64_t mantissa;
    int exponent;
};
Binary storedBinary(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto storedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (storedExponent == 0)
        return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), storedExponent - 1075};
}

// The stored value spelt out in full. A double is an integer times a power
// of two, m * 2^e; for e below 0 that is m * 5^-e tenths to the -e, so its
// decimal digits are those of an integer, worked out here in base 10^9
// pieces. Nothing is rounded on the way.
Decimal exactDecimal(double x) {
    Decimal d;
    d.negative = std::signbit(x);
    auto [mantissa, binaryExponent] = storedBinary(x);
    while (mantissa != 0 && (mantissa & 1) == 0) {
        mantissa >>= 1;
        ++binaryExponent;
    }

    constexpr std::uint32_t base = 1000000000;
    std::vector<std::uint32_t> pieces;  // least significant first
    for (std::uint64_t m = mantissa; m != 0; m /= base)
        pieces.push_back(static_cast<std::uint32_t>(m % base));
    auto multiply = [&pieces](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& piece : pieces) {
            std::uint64_t product = static_cast<std::uint64_t>(piece) * factor + carry;
            piece = static_cast<std::uint32_t>(product % base);
            carry = product / base;
        }
        for (; carry != 0; carry /= base)
            pieces.push_back(static_cast<std::uint32_t>(carry % base));
    };
    // Powers of 2 and 5 in pieces that keep each product within 64 bits.
    for (int twos = binaryExponent; twos > 0; twos -= 29)
        multiply(1u << std::min(twos, 29));
    for (int fives = -binaryExponent; fives > 0; fives -= 13) {
        std::uint32_t factor = 1;
        for (int i = 0; i < std::min(fives, 13); ++i)
            factor *= 5;
        multiply(factor);
    }

    char piece[16];
    std::snprintf(piece, sizeof piece, "%u", pieces.empty() ? 0u : pieces.back());
    d.digits = piece;
    for (auto it = pieces.rbegin() + (pieces.empty() ? 0 : 1); it < pieces.rend(); ++it) {
        std::snprintf(piece, sizeof piece, "%09u", *it);
        d.digits += piece;
    }
    d.exponent = static_cast<int>(d.digits.size()) - 1 + std::min(binaryExponent, 0);
    dropTrailingZeros(d.digits);
    return d;
}

// Adds one to the last digit of a digit string; true when the carry ran
// out of the first digit ("999" becomes "1000").
bool incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// Keeps `count` significant digits, half away from zero: the first digit
// dropped decides, since anything after it only adds to the magnitude.
Decimal roundSignificant(Decimal d, int count) {
    const auto keep = static_cast<std::size_t>(count);
    if (d.digits.size() > keep) {
        const bool up = d.digits[keep] >= '5';
        d.digits.resize(keep);
        if (up && incrementDigits(d.digits)) {
            d.digits.pop_back();
            ++d.exponent;
        }
    }
    dropTrailingZeros(d.digits);
    return d;
}

std::string exponentialText(const Decimal& d, char letter) {
    std::string text(1, d.digits[0]);
    if (d.digits.size() > 1) {
        text += '.';
        text.append(d.digits, 1);
    }
    text += letter;
    text += d.exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(d.exponent);
    if (magnitude < 10)
        text += '0';
    text += std::to_string(magnitude);
    return text;
}

// Plain notation when the value fits in `significant` digits either side of
// the point; a value below 1 has no "0" before the point.
std::string layoutDigits(const Decimal& d, Precision precision) {
    const int count = static_cast<int>(d.digits.size());
    const int places = count - 1 - d.exponent;
    if (d.exponent >= precision.significant || places > precision.significant)
        return exponentialText(d, precision.letter);
    if (d.exponent < 0) {
        std::string text(static_cast<std::size_t>(-d.exponent), '0');
        text[0] = '.';
        return text.append(d.digits);
    }
    const auto whole = static_cast<std::size_t>(d.exponent + 1);
    std::string text = d.digits.substr(0, whole);
    if (text.size() < whole)
        text.append(whole - text.size(), '0');
    if (d.digits.size() > whole) {
        text += '.';
        text.append(d.digits, whole);
    }
    return text;
}

// No value of the suite is infinite or not a number; these are written in
// capitals after the sign so that they cannot pass for digits.
std::string nonFiniteText(double x) {
    return std::isnan(x) ? "NAN" : "INF";
}

std::string floatingText(double x, Precision precision) {
    if (x == 0)
        return " 0";
    std::string text(1, x < 0 ? '-' : ' ');
    if (!std::isfinite(x))
        return text.append(nonFiniteText(x));
    return text.append(
        layoutDigits(roundSignificant(exactDecimal(x), precision.significant), precision));
}

// The same rounding worked out in whole numbers, for a finite value and a
// report's places: with m below 2^53, for up to 2 places m * 10^places
// fits in 64 bits, and the bits shifted out decide the rounding. False
// where that does not hold (very large values, more places), which the
// digit expansion takes instead.
bool roundedAtOnce(double value, int decimals, std::uint64_t& rounded) {
    constexpr std::uint64_t powersOfTen[] = {1, 10, 100};
    if (decimals < 0 || decimals > 2)
        return false;
    const auto [mantissa, binaryExponent] = storedBinary(value);
    const std::uint64_t times = mantissa * powersOfTen[decimals];  // below 2^60
    rounded = 0;
    if (binaryExponent >= 0) {
        if (binaryExponent > 63 || (binaryExponent > 0 && (times >> (64 - binaryExponent)) != 0))
            return false;
        rounded = times << binaryExponent;
    } else if (-binaryExponent < 64) {
        const int shift = -binaryExponent;
        rounded = times >> shift;
        const std::uint64_t rest = times & ((std::uint64_t{1} << shift) - 1);
        if (rest >= std::uint64_t{1} << (shift - 1))
            ++rounded;
    }
    // From 2^64 down the value scaled is below a half: rounded stays 0.
    return true;
}

// The digits of `n`, most significant first, in `room`; "" for 0.
std::string_view digitsOf(std::uint64_t n, char (&room)[20]) {
    char* const end = room + sizeof room;
    char* first = end;
    for (; n != 0; n /= 10)
        *--first = static_cast<char>('0' + n % 10);
    return {first, static_cast<std::size_t>(end - first)};
}

// The value rounded to `decimals` places, half away from zero, as the
// digits of value times ten to `decimals`; "" when that is 0. Worked out in
// whole numbers, in `room`, where those hold it; spelt out in full, in
// `spelt`, where they do not.
std::string_view scaledRounded(double value, int decimals, char (&room)[20], std::string& spelt) {
    if (value == 0)
        return "";
    if (std::uint64_t rounded = 0; roundedAtOnce(value, decimals, rounded))
        return digitsOf(rounded, room);
    const Decimal d = exactDecimal(value);
    const int keep = d.exponent + decimals + 1;
    if (keep < 0)
        return "";
    if (keep == 0)
        return d.digits[0] >= '5' ? "1" : "";
    const auto kept = static_cast<std::size_t>(keep);
    spelt = d.digits.substr(0, kept);
    if (spelt.size() < kept)
        spelt.append(kept - spelt.size(), '0');
    if (d.digits.size() > kept && d.digits[kept] >= '5')
        incrementDigits(spelt);
    return spelt;
}

// The field grows by up to 4 positions behind the "%" mark; beyond that the
// whole digits would swamp the report line, so the value is written
// instead as "%", "-" when negative, and the exponential form of the number
// layout (rounded to the kind's significant digits, no decimals after it):
// 1E+10 in "###" prints "%1E+10".
constexpr int mostGrowth = 4;

std::string fieldText(double value, int integerPositions, int decimals, Precision precision) {
    // The sign comes from the value, not from its rounded form: -0.04 in
    // "####.#" prints "  -0.0". A negative zero is not below zero.
    const bool negative = value < 0;
    if (!std::isfinite(value))
        return std::string(negative ? "%-" : "%").append(nonFiniteText(value));
    char room[20];
    std::string spelt;
    const std::string_view scaled = scaledRounded(value, decimals, room, spelt);
    const auto fraction = static_cast<std::size_t>(decimals);
    const std::string_view integerDigits =
        scaled.size() > fraction ? scaled.substr(0, scaled.size() - fraction) : std::string_view();
    const int needed = static_cast<int>(integerDigits.size()) + (negative ? 1 : 0);

    std::string text;
    if (needed <= integerPositions) {
        const bool leadingZero = integerDigits.empty() && needed < integerPositions;
        const int blanks = integerPositions - needed - (leadingZero ? 1 : 0);
        text.append(static_cast<std::size_t>(blanks), ' ');
        if (negative)
            text += '-';
        if (leadingZero)
            text += '0';
        else
            text += integerDigits;
    } else {
        text = negative ? "%-" : "%";
        if (needed - integerPositions > mostGrowth)
            return text.append(exponentialText(
                roundSignificant(exactDecimal(value), precision.significant), precision.letter));
        text += integerDigits;
    }
    if (decimals > 0) {
        text += '.';
        if (scaled.size() < fraction)
            text.append(fraction - scaled.size(), '0');
        text.append(scaled.size() > fraction ? scaled.substr(scaled.size() - fraction) : scaled);
    }
    return text;
}

}  // namespace

std::string numberText(std::int16_t n) {
    const int value = n;
    return std::string(1, value < 0 ? '-' : ' ').append(std::to_string(std::abs(value)));
}

std::string numberText(float x) {
    return floatingText(x, singlePrecision);
}

std::string numberText(double x) {
    return floatingText(x, doublePrecision);
}

std::string numberFieldText(double value, int integerPositions, int decimals) {
    return fieldText(value, integerPositions, decimals, doublePrecision);
}

std::string numberFieldText(float value, int integerPositions, int decimals) {
    return fieldText(value, integerPositions, decimals, singlePrecision);
}

std::string numberFieldText(std::int16_t value, int integerPositions, int decimals) {
    return fieldText(value, integerPositions, decimals, singlePrecision);
}

}  // namespace suite
