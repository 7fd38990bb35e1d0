// tLogTest: the named timer (one start time per logger, reported when it ends).
#include "korvane/log/logger.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/format_settings.h"

namespace applog {

// There is one start time for all names: starting a second timer replaces the first, and the name
// only labels the line.
void tLogTest::StartTimer(const std::string& aName) {
  DefaultTimer = rtl::Now();
  Send(rtl::Variant("Timer Started [" + aName + "]"), xNormal);
}

void tLogTest::EndTimer(const std::string& aname) {
  // Date-times count in days, so a difference times 86400000 is milliseconds.
  constexpr double kMsPerDay = 86400000.0;
  auto elapsedMs = [&] { return static_cast<int64_t>((rtl::Now().value - DefaultTimer.value) * kMsPerDay); };
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  auto text = [&](int64_t v) { return rtl::FloatToStrFixed(static_cast<double>(v), 2, fs); };
  std::string ms = text(elapsedMs());
  // Integer division drops the remainder before formatting: 90500 ms reads as 90 s and 1 m, with
  // zeros as decimals.
  std::string s = text(elapsedMs() / 1000);
  std::string m = text(elapsedMs() / 60000);
  Send(rtl::Variant("TIMER ENDED [" + aname + "] ms: " + ms + " s: " + s + " m: " + m), xNormal);
}

}  // namespace applog
