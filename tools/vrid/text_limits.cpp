/*
 * Limits a text in bytes: one function finds the length to keep, the other copies that much and
 * adds the mark.
 */
#include "text_limits.h"

#include "korvane/rtl/utf.h"

namespace vrid {

size_t KeptPrefixLength(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  // With `max` 256, a longer text keeps at most 253 bytes, since the mark takes 3.
  return rtl::Utf8PrefixLength(s, max > CutMark.size() ? max - CutMark.size() : 0);
}

std::string CutToBytes(std::string_view s, size_t max) {
  const size_t kept = KeptPrefixLength(s, max);
  std::string out(s.substr(0, kept));
  if (kept < s.size()) out += CutMark;
  return out;
}

}  // namespace vrid
