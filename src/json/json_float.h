#pragma once
// The streaming writer's double-to-text conversion: the same text as rtl::FloatToText at
// its default precision of 15 significant digits (trailing zeros dropped, fixed notation
// for decimal exponents -3..15, "1E-5" / "1E20" style otherwise). The digits come from one
// extended-precision scaling of the value by an exact power of ten, rounded to 15 unless
// the fraction left lies too near one half; failing that, from the shortest round-trip
// digits, rounded to 15 unless the dropped part lies so near one half that the exact value
// could round the other way. Such numbers, like zero, subnormal numbers, not-a-number and
// the infinities, take rtl::FloatToText itself. Internal to json; a pure function on the
// caller's buffer, no allocation, no failure.
#include <cstddef>

namespace xjson {

// Writes v at `out` (at least rtl::kFloatTextMax bytes) and returns the length.
std::size_t DoubleToJsonText(char* out, double v, char decimalSeparator);

}  // namespace xjson
