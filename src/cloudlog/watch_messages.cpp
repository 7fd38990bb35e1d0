/*
 * Appends name and value pairs to a message, turning numbers and booleans into text first; the
 * typed overloads all end in the string one, so FWatches keeps call order and repeated names.
 */
#include "korvane/cloudlog/watch_messages.h"

#include <charconv>
#include <cmath>

namespace cloudlog {

void TLiveWatchesMessage::Add(const std::string& AName, const std::string& AValue, TWatchAlign AValueAlign) {
  FWatches.push_back({AName, AValue, AValueAlign});
}

void TLiveWatchesMessage::Add(const std::string& AName, int32_t AValue, TWatchAlign AValueAlign) {
  Add(AName, std::to_string(AValue), AValueAlign);
}

void TLiveWatchesMessage::Add(const std::string& AName, bool AValue, TWatchAlign AValueAlign) {
  // The explicit std::string matters: a bare const char* would rather convert to bool and call
  // this overload again without end.
  Add(AName, std::string(AValue ? "True" : "False"), AValueAlign);
}

void TLiveWatchesMessage::Add(const std::string& AName, double AValue, int ANumDecimals, TWatchAlign AValueAlign) {
  if (ANumDecimals < 0) ANumDecimals = 0;
  if (ANumDecimals > 15) ANumDecimals = 15;
  std::string text;
  if (!std::isfinite(AValue)) {
    text = std::isnan(AValue) ? "NAN" : (AValue > 0 ? "INF" : "-INF");
  } else {
    // Digits beyond the 15th significant one are not shown as such: round to 15 first.
    char sig[64];
    auto r15 = std::to_chars(sig, sig + sizeof sig, AValue, std::chars_format::scientific, 14);
    // The sum 0.1 + 0.2 holds 0.30000000000000004 and comes out of this step as 0.3.
    double rounded = std::strtod(std::string(sig, r15.ptr).c_str(), nullptr);
    // Room for the longest case: a sign, 309 digits, the point and 15 decimals make 326
    // characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, ANumDecimals);
    text.assign(buf, r.ptr);
  }
  Add(AName, text, AValueAlign);
}

}  // namespace cloudlog
