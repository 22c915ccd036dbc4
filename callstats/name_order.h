// Names in the order a person looks them up in, for the page: by the
// summary's key (the second word, then the first), each accented letter of
// code page 437 taken as its base letter and case ignored, so that "ÉMILE
// ADAMS" comes before "TOM ADAMS" and "anne adams" with them; names that
// read alike are ordered by the key's bytes. The exports keep the
// summary's own order, by bytes alone.
#pragma once

#include <string>
#include <string_view>

namespace callstats {

// The key as it is compared: its letters made capitals without accents
// ("ae" for æ, "SS" for ß), every other byte as it is.
std::string readingKey(std::string_view cp437Key);

// Whether the name of key `a` comes before that of key `b`, given both
// keys and their reading keys.
bool readsBefore(std::string_view readingA, std::string_view keyA, std::string_view readingB, std::string_view keyB);

// The summary's key of a caller shown by their two words ("TOM ADAMS" gives
// "ADAMS TOM "), as the views show a caller who is no member.
std::string keyOfShownName(std::string_view twoWords);

}  // namespace callstats
