// The page's order of names.
#include "callstats/name_order.h"

#include "summary/summary.h"

namespace callstats {

namespace {

// Each byte as it is compared: a letter as its capital without accent.
std::string_view folded(unsigned char byte) {
    static constexpr std::string_view capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (byte >= 'a' && byte <= 'z')
        return capitals.substr(byte - 'a', 1);
    switch (byte) {
    case 0x80: case 0x87: return "C";                                      // Ç ç
    case 0x81: case 0x96: case 0x97: case 0x9A: case 0xA3: return "U";    // ü û ù Ü ú
    case 0x82: case 0x88: case 0x89: case 0x8A: case 0x90: return "E";    // é ê ë è É
    case 0x83: case 0x84: case 0x85: case 0x86: case 0x8E: case 0x8F: case 0xA0: return "A";  // â ä à å Ä Å á
    case 0x8B: case 0x8C: case 0x8D: case 0xA1: return "I";               // ï î ì í
    case 0x91: case 0x92: return "AE";                                     // æ Æ
    case 0x93: case 0x94: case 0x95: case 0x99: case 0xA2: return "O";    // ô ö ò Ö ó
    case 0x98: return "Y";                                                 // ÿ
    case 0xA4: case 0xA5: return "N";                                      // ñ Ñ
    case 0xE1: return "SS";                                                // ß
    default: return {};
    }
}

}  // namespace

std::string readingKey(std::string_view cp437Key) {
    std::string key;
    key.reserve(cp437Key.size());
    for (char c : cp437Key) {
        const std::string_view letters = folded(static_cast<unsigned char>(c));
        if (letters.empty())
            key += c;
        else
            key += letters;
    }
    return key;
}

bool readsBefore(std::string_view readingA, std::string_view keyA, std::string_view readingB, std::string_view keyB) {
    if (const int order = summary::compareKeys(readingA, readingB); order != 0)
        return order < 0;
    return summary::compareKeys(keyA, keyB) < 0;
}

std::string keyOfShownName(std::string_view twoWords) {
    const std::size_t blank = twoWords.find(' ');
    if (blank == std::string_view::npos)
        return summary::sortKey(std::string(twoWords) + " ", "");
    return summary::sortKey(twoWords.substr(0, blank + 1), twoWords.substr(blank + 1));
}

}  // namespace callstats
