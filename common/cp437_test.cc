// The code-page 437 glyphs and terminal-safe text, by table.
#include "common/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Code points of a UTF-8 text; empty when it is not well formed.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The leading bits give the length: 110 for two bytes, 1110 for three. A stray
        // continuation byte or a four-byte lead gives 0 and makes the whole text count as
        // malformed; no glyph needs four bytes.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
        if (length == 0 || i + length > text.size())
            return {};
        // Keeps the payload bits of the lead; each continuation byte then adds six. E2 86 90 runs
        // 0x2, 0x86, 0x2190.
        char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return {};
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

TEST(TerminalGlyphs, ControlAndHighBytesShowTheirCodePage437Pictures) {
    struct {
        unsigned char byte;
        const char* glyph;
    } cases[] = {
        {0, " "},         {1, "\u263A"},    {7, "\u2022"},    {8, "\u25D8"},
        {10, "\u25D9"},   {12, "\u2640"},   {13, "\u266A"},   {27, "\u2190"},
        {31, "\u25BC"},   {127, "\u2302"},  {128, "\u00C7"},  {155, "\u00A2"},
        {158, "\u20A7"},  {159, "\u0192"},  {169, "\u2310"},  {176, "\u2591"},
        {179, "\u2502"},  {196, "\u2500"},  {201, "\u2554"},  {219, "\u2588"},
        {224, "\u03B1"},  {225, "\u00DF"},  {227, "\u03C0"},  {236, "\u221E"},
        {249, "\u2219"},  {250, "\u00B7"},  {253, "\u00B2"},  {254, "\u25A0"},
        {255, "\u00A0"},
    };
    for (auto c : cases)
        EXPECT_EQ(suite::cp437Glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(TerminalGlyphs, EveryUnsafeByteHasOneDistinctVisibleCharacter) {
    // Collects the glyphs over the whole loop, so that two bytes sharing a picture are caught at
    // the second.
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<unsigned char>(b);
        std::string_view glyph = suite::cp437Glyph(byte);
        if (b >= 32 && b < 127) {
            EXPECT_EQ(glyph, "") << b;
            continue;
        }
        std::vector<char32_t> points = codePoints(glyph);
        ASSERT_EQ(points.size(), 1u) << b;
        char32_t point = points[0];
        // Besides the codes below 32 and 127, the range 0x80 to 0x9F is refused: those are control
        // codes too, even when written in UTF-8.
        EXPECT_TRUE(point >= 0x20 && point != 0x7F && !(point >= 0x80 && point < 0xA0))
            << b << " shows as a control code";
        // Byte 0 is exempt because it shows as a plain space.
        if (b != 0) {
            EXPECT_GE(point, 0xA0u) << b << " shows as plain ASCII";
        }
        EXPECT_TRUE(seen.insert(std::string(glyph)).second) << b << " repeats a glyph";
    }
}

TEST(TerminalGlyphs, SafeTextShowsControlBytesInsteadOfObeyingThem) {
    // Only the escape byte of the clear-screen sequence is replaced; "[2J" is printable and stays,
    // harmless without it.
    std::string_view name = "JOE\x1b[2J\x07\r\xff\x80";
    EXPECT_EQ(suite::terminalSafeText(name, true),
              "JOE\u2190[2J\u2022\u266A\u00A0\u00C7");
    EXPECT_EQ(suite::terminalSafeText(name, false), "JOE?[2J????");

    // One character on the screen per byte, whatever the byte.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    // Counts code points, as glyphs take one to three bytes. Malformed output would give an empty
    // list and fail here.
    EXPECT_EQ(codePoints(suite::terminalSafeText(everyByte, true)).size(), 256u);
    EXPECT_EQ(suite::terminalSafeText(everyByte, false).size(), 256u);
}

}  // namespace
