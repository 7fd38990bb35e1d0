// The record search over a pattern and a text from outside (the user's search, a record
// from the network): a plain search finds exactly the texts that hold the pattern in ASCII
// lower case; a regular expression either compiles or says why, and ends on any text
// within its limits; the decoded data is searched without fault whatever the bytes.
// Input: one byte of flags, the pattern up to the first newline, then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vrid/record_search.h"

namespace {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = rest.find('\n');
  const std::string pattern(rest.substr(0, newline));
  const std::string_view text = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

  vrid::TSearchScope scope;
  scope.Regex = (flags & 1) != 0;
  scope.InClass = (flags & 2) != 0;
  scope.InData = (flags & 4) != 0;
  const vrid::TRecordSearch search(pattern, scope);
  if (!search.Valid() && search.Error().empty()) std::abort();
  const bool found = search.In(text);
  if (!search.Valid() && found) std::abort();  // an invalid pattern matches nothing
  if (!scope.Regex && search.Valid() &&
      found != (AsciiLower(text).find(AsciiLower(pattern)) != std::string::npos))
    std::abort();

  cloudlog::TLogMessageProtocol record;
  record.MessageText = std::string(text);
  record.LogClass = std::string(text.substr(0, 64));
  record.DataFormat = static_cast<int8_t>(flags >> 3) - 16;  // the known formats and beyond
  record.Data.assign(text.begin(), text.end());
  (void)search.Matches(record);
  return 0;
}
