#pragma once
// Text-to-number conversions of the streaming reader. Doubles use the separator the caller
// gives, or that of the process-wide number-format settings; no conversion depends on the
// C locale. Pure functions: safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace xjson {

// The process's decimal separator as text.
std::string CurrentDecimalSeparator();

// Optional surrounding blanks, optional sign, digits with at most one decimal separator
// `sep` (at least one digit in all), optional exponent; also "NAN", "INF", "+INF", "-INF" in
// any letter case. A value beyond the double range fails; one below it gives zero.
bool TryTextToDouble(std::string_view text, std::string_view sep, double& out);

// As TryTextToDouble with the separator given (the process's current one without it);
// raises EConvertError on failure.
double TextToDouble(std::string_view text, char sep);
double TextToDouble(std::string_view text);

// Decimal integers: optional surrounding blanks, optional sign, digits; false when the text
// is anything else or the value does not fit.
bool TryTextToInt64(std::string_view text, std::int64_t& out);
bool TryTextToInt32(std::string_view text, std::int32_t& out);

}  // namespace xjson
