// twoByteInt, numericValue and roundToInt.
#include "common/conversions.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/error_numbers.h"

namespace suite {

std::int16_t twoByteInt(std::string_view text) {
    if (text.size() < 2)
        fail(illegalFunctionCall);
    auto low = static_cast<unsigned char>(text[0]);
    auto high = static_cast<unsigned char>(text[1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

namespace {

// Reads a text one significant character at a time: blanks, tabs and line
// feeds inside a number do not count.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : text_(text) {}

    int peek() {
        skipFiller();
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
    }
    void take() { ++pos_; }

private:
    void skipFiller() {
        while (pos_ < text_.size() && isFiller(text_[pos_]))
            ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

int digitValue(int c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    return v >= 0 && v < radix ? v : -1;
}

// A hexadecimal or octal integer, in double precision like any number.
double radixValue(NumberReader& in, int radix) {
    double value = 0;
    for (int d; (d = digitValue(in.peek(), radix)) >= 0; in.take()) {
        value = value * radix + d;
        if (std::isinf(value))
            fail(overflow);
    }
    return value;
}

// The sign and the digits with at most one point, as gathered without
// their filler; "" when there is no digit.
std::string gatherMantissa(NumberReader& in) {
    std::string number;
    if (in.peek() == '+' || in.peek() == '-') {
        number += static_cast<char>(in.peek());
        in.take();
    }
    bool point = false;
    bool digits = false;
    for (int c = in.peek(); (c >= '0' && c <= '9') || (c == '.' && !point); c = in.peek()) {
        if (c == '.')
            point = true;
        else
            digits = true;
        number += static_cast<char>(c);
        in.take();
    }
    return digits ? number : std::string();
}

// "e", a sign and digits for an exponent written E or D; "" when there is
// none, or when no digit follows the letter.
std::string gatherExponent(NumberReader& in) {
    int c = in.peek();
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd')
        return {};
    in.take();
    std::string exponent = "e";
    if (in.peek() == '+' || in.peek() == '-') {
        exponent += static_cast<char>(in.peek());
        in.take();
    }
    bool digits = false;
    for (c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
        exponent += static_cast<char>(c);
        digits = true;
        in.take();
    }
    return digits ? exponent : std::string();
}

// The common case read at once: fillers, an optional sign and up to 15
// digits, exact in a double. False for anything else (a point, an
// exponent, "&", no digit at all), which the full reading below takes.
bool wholeNumberAtOnce(std::string_view text, double& value) {
    std::size_t i = 0;
    auto skipFiller = [&] {
        while (i < text.size() && isFiller(text[i]))
            ++i;
    };
    skipFiller();
    if (i == text.size()) {
        value = 0.0;
        return true;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
        skipFiller();
    }
    double whole = 0;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        whole = whole * 10 + (text[i] - '0');
        ++digits;
        ++i;
        skipFiller();
    }
    if (digits == 0 || digits > 15)
        return false;
    if (i < text.size()) {
        char c = text[i];
        if (c == '.' || c == 'E' || c == 'e' || c == 'D' || c == 'd')
            return false;
    }
    value = negative ? -whole : whole;
    return true;
}

}  // namespace

double numericValue(std::string_view text) {
    if (double value = 0; wholeNumberAtOnce(text, value))
        return value;
    NumberReader in(text);
    if (in.peek() == '&') {
        in.take();
        int c = in.peek();
        if (c == 'H' || c == 'h') {
            in.take();
            return radixValue(in, 16);
        }
        if (c == 'O' || c == 'o')
            in.take();
        return radixValue(in, 8);
    }

    // Gather the number without its filler, then let the C library convert
    // it, which rounds correctly.
    std::string number = gatherMantissa(in);
    if (number.empty())
        return 0.0;
    double value = std::strtod((number + gatherExponent(in)).c_str(), nullptr);
    if (std::isinf(value))
        fail(overflow);
    return value;
}

// Written here, not taken from the C library's round(), so that the
// programs need not load the maths library for this alone.
double roundHalfAway(double x) {
    // From 2^52 on every double is whole; a value that is not a number
    // stays as it is.
    if (!(std::fabs(x) < 4503599627370496.0))
        return x;
    auto whole = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero
    double rest = x - whole;  // exact: below 1, in the value's own steps
    if (rest >= 0.5)
        whole += 1;
    else if (rest <= -0.5)
        whole -= 1;
    return whole;
}

std::int16_t roundToInt(double value) {
    double r = roundHalfAway(value);
    if (!(r >= -32768.0 && r <= 32767.0))
        fail(overflow);
    return static_cast<std::int16_t>(r);
}

}  // namespace suite
