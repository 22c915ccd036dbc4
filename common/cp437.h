// Code-page 437 glyphs for the bytes that must not reach a terminal as
// themselves, and text made safe for a terminal with them.
#pragma once

#include <string>
#include <string_view>

namespace suite {

// The UTF-8 text of the code-page 437 glyph shown for a byte that must not
// reach a terminal as itself: 0 to 31 and 127 to 255 (0 and 255 look blank).
// "" for the bytes 32 to 126, which are shown as they are.
std::string_view cp437Glyph(unsigned char byte);

// `bytes` as the terminal is given them: 32 to 126 unchanged, every other
// byte its glyph (utf8Glyphs) or "?". Each byte stays one character wide.
// The screen appends to its own buffer with appendTerminalSafeText.
std::string terminalSafeText(std::string_view bytes, bool utf8Glyphs);
void appendTerminalSafeText(std::string& out, std::string_view bytes, bool utf8Glyphs);

}  // namespace suite
