#include "json_unescape.h"

#include <cstdint>
#include <optional>
#include <string>

#include "korvane/json/json_error.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"

namespace xjson {

namespace {

[[noreturn]] void invalidEscape(std::size_t position) {
  throw Exception("Invalid escape at position " + std::to_string(position));
}

char32_t hexUnit(std::string_view digits) {
  const std::optional<std::uint64_t> unit = rtl::ParseHex(digits);
  if (!unit) throw rtl::EConvertError("'$" + std::string(digits) + "' is not a valid integer value");
  return static_cast<char32_t>(*unit);
}

}  // namespace

std::string JSONUnescape(std::string_view Source, std::string_view CRLF) {
  // Must come before front() and back(), which are undefined on an empty view.
  if (Source.empty()) throw Exception("ERangeError", "Range check error");
  const bool quoted = Source.front() == '"' && Source.back() == '"';
  // 1-based: an escape's backslash must stand before this position, its last character
  // at or before it.
  const std::size_t limit = quoted ? Source.size() - 1 : Source.size();

  std::string out;
  out.reserve(Source.size());
  rtl::TUtf16Joiner units(out);  // escaped surrogate pairs become one character
  std::size_t copied = 0;  // start of the text not yet copied
  for (std::size_t bs = Source.find('\\'); bs != std::string_view::npos; bs = Source.find('\\', copied)) {
    if (bs > copied) {
      units.Flush();
      out.append(Source.substr(copied, bs - copied));
    }
    const std::size_t position = bs + 1;
    // For the three characters "\" the limit and the backslash's position are both 2, so it fails
    // here instead of taking the closing quote as its character.
    if (position >= limit) invalidEscape(position);
    const char kind = Source[bs + 1];
    if (kind == 'u') {
      if (position + 5 > limit) invalidEscape(position);
      units.Unit(hexUnit(Source.substr(bs + 2, 4)));
      copied = bs + 6;
      continue;
    }
    units.Flush();
    switch (kind) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'n': out.append(CRLF); break;
      case 'r': break;
      case 't': out += '\t'; break;
      default: invalidEscape(position);
    }
    copied = bs + 2;
  }
  units.Flush();
  out.append(Source.substr(copied));
  return out;
}

}  // namespace xjson
