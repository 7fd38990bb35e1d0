#pragma once
// The streaming writer's double-to-text conversion: the same text as rtl::FloatToText at
// its default precision of 15 significant digits (trailing zeros dropped, fixed notation
// for decimal exponents -3..15, "1E-5" / "1E20" style otherwise). Values from 1e-13 to
// 1e15 take their digits exactly, from the 128-bit product of the binary significand with a
// power of five, and are placed with block copies; others from one extended-precision
// scaling by an exact power of ten. Either is rounded to 15 digits unless the fraction
// left lies too near one half; failing that, from the shortest round-trip
// digits, rounded to 15 unless the dropped part lies so near one half that the exact value
// could round the other way. Such numbers, like zero, subnormal numbers, not-a-number and
// the infinities, take rtl::FloatToText itself. Internal to json; a pure function on the
// caller's buffer, no allocation, no failure.
#include <cstddef>

namespace xjson {

// Writes v at `out` (at least rtl::kFloatTextMax bytes) and returns the length.
std::size_t DoubleToJsonText(char* out, double v, char decimalSeparator);

}  // namespace xjson
