// How numbers are written: the number layout of print lists and the number
// fields of print templates. Both round half away from zero on the exact
// stored binary value, so a single 1.05 (stored a little below) and a double
// 1.05 (stored a little above) round differently.
#pragma once

#include <cstdint>
#include <string>

namespace suite {

// The number layout without the blank a print list adds after it: a sign
// position (blank or "-"), then the digits. Singles keep 7 significant
// digits and use E, doubles 16 and D, in exponential form.
std::string numberText(std::int16_t n);
std::string numberText(float x);
std::string numberText(double x);

// A number field of `integerPositions` "#" before the point and `decimals`
// after it (0: no point), with the overflow mark "%" when the value needs
// more positions.
std::string numberFieldText(double value, int integerPositions, int decimals);
// The same for the other kinds; they differ from a double only in the
// exponential form of a field far too narrow (7 digits and E, as a single).
std::string numberFieldText(float value, int integerPositions, int decimals);
std::string numberFieldText(std::int16_t value, int integerPositions, int decimals);

}  // namespace suite
