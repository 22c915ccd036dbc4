// Text operations with the suite's failure rules.
#include "common/text_ops.h"

#include "common/error_numbers.h"

namespace suite {

std::string_view leftText(std::string_view text, int n) {
    // Checked before the cast, which would turn a negative count into a huge one.
    if (n < 0)
        fail(illegalFunctionCall);
    // substr stops at the end of the text, so a larger n gives all of it.
    return text.substr(0, static_cast<std::size_t>(n));
}

std::string_view midText(std::string_view text, int position, int n) {
    if (position < 1 || n < 0)
        fail(illegalFunctionCall);
    auto start = static_cast<std::size_t>(position - 1);
    if (start >= text.size())
        return {};
    return text.substr(start, static_cast<std::size_t>(n));
}

int findText(std::string_view text, std::string_view part, int from) {
    if (from < 1)
        fail(illegalFunctionCall);
    auto start = static_cast<std::size_t>(from - 1);
    // Without the check, find would report an empty part just past the end: 5 for "JOHN" from 5,
    // instead of 0.
    if (text.empty() || start >= text.size())
        return 0;
    auto at = text.find(part, start);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int charCode(std::string_view text) {
    if (text.empty())
        fail(illegalFunctionCall);
    // Through unsigned char, so byte 0xE9 gives 233 and not a negative number.
    return static_cast<unsigned char>(text[0]);
}

}  // namespace suite
