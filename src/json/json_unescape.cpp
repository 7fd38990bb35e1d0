#include "json_unescape.h"

#include <string>

#include "korvane/json/json_error.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/utf.h"

namespace xjson {

namespace {

[[noreturn]] void invalidEscape(std::size_t position) {
  throw Exception("Invalid escape at position " + std::to_string(position));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char32_t hexUnit(std::string_view digits) {
  char32_t unit = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) throw rtl::EConvertError("'$" + std::string(digits) + "' is not a valid integer value");
    unit = unit * 16 + static_cast<char32_t>(d);
  }
  return unit;
}

// Escaped UTF-16 units become characters; a high surrogate waits for the low one that
// must follow at once.
class UnitSink {
 public:
  explicit UnitSink(std::string& out) : out_(out) {}
  void Unit(char32_t u) {
    if (high_ && rtl::IsLowSurrogate(u)) {
      rtl::AppendUtf8(out_, rtl::CombineSurrogates(high_, u));
      high_ = 0;
      return;
    }
    Flush();
    if (rtl::IsHighSurrogate(u)) high_ = u;
    else rtl::AppendUtf8(out_, rtl::IsSurrogate(u) ? rtl::kReplacementChar : u);
  }
  void Flush() {
    if (high_) rtl::AppendUtf8(out_, rtl::kReplacementChar);
    high_ = 0;
  }

 private:
  std::string& out_;
  char32_t high_ = 0;
};

}  // namespace

std::string JSONUnescape(std::string_view Source, std::string_view CRLF) {
  if (Source.empty()) throw Exception("ERangeError", "Range check error");
  const bool quoted = Source.front() == '"' && Source.back() == '"';
  // 1-based: an escape's backslash must stand before this position, its last character
  // at or before it.
  const std::size_t limit = quoted ? Source.size() - 1 : Source.size();

  std::string out;
  out.reserve(Source.size());
  UnitSink units(out);
  std::size_t copied = 0;  // start of the text not yet copied
  for (std::size_t bs = Source.find('\\'); bs != std::string_view::npos; bs = Source.find('\\', copied)) {
    if (bs > copied) {
      units.Flush();
      out.append(Source.substr(copied, bs - copied));
    }
    const std::size_t position = bs + 1;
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
