// The number conversions on their own: the numeric value of any text, its
// rounding to a 16-bit integer, and every number layout and number field
// of any value, single or double, with any number of positions.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/conversions.h"
#include "common/error_numbers.h"
#include "common/number_text.h"

namespace {

// A failure the conversions may raise is a number of the suite's own.
template <class Call>
void allowSuiteErrors(Call&& call) {
    try {
        call();
    } catch (const suite::SuiteError& error) {
        if (error.number != suite::overflow && error.number != suite::illegalFunctionCall)
            std::abort();
    }
}

// Plain notation never needs more than a sign, 16 digits, a point and an
// exponent's few characters beyond the digits of the value.
void expectSaneText(const std::string& text) {
    if (text.empty() || text.size() > 40)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    allowSuiteErrors([&] {
        double value = suite::numericValue(text);
        allowSuiteErrors([&] { suite::roundToInt(value); });
        expectSaneText(suite::numberText(value));
    });
    allowSuiteErrors([&] { suite::twoByteInt(text); });
    if (size >= 10) {
        double d;
        float f;
        std::int16_t n;
        std::memcpy(&d, data, sizeof d);
        std::memcpy(&f, data, sizeof f);
        std::memcpy(&n, data + 8, sizeof n);
        // A number field starts with at least one "#".
        int integerPositions = 1 + data[8] % 11;
        int decimals = data[9] % 8;
        expectSaneText(suite::numberText(f));
        expectSaneText(suite::numberText(d));
        expectSaneText(suite::numberText(n));
        // A field grows by at most four positions before it takes the
        // exponential form.
        for (const std::string& field : {suite::numberFieldText(d, integerPositions, decimals),
                                         suite::numberFieldText(f, integerPositions, decimals),
                                         suite::numberFieldText(n, integerPositions, decimals)})
            if (field.empty() || field.size() > 64)
                std::abort();
    }
    return 0;
}
