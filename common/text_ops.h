// The small text operations the programs build their lines with. Positions
// count from 1; an impossible argument fails with 5.
#pragma once

#include <string>
#include <string_view>

namespace suite {

std::string_view leftText(std::string_view text, int n);
std::string_view midText(std::string_view text, int position, int n);
// First position at or after `from` where `part` occurs in `text`, 0 when
// it does not; an empty part is found at `from` (unless `text` is empty or
// `from` lies past its end).
int findText(std::string_view text, std::string_view part, int from = 1);
int charCode(std::string_view text);

}  // namespace suite
