/*
 * Decides whether a record passes a search, by a plain substring scan or by a PCRE2 pattern. The
 * TRecordSearch constructor settles the mode once: a plain text goes to FText, while a regular
 * expression ends up either in FCompiled or as a message in FError. Matches() then puts the text,
 * the class and the decoded data through In(), the one place where the two modes part.
 */
#include "record_search.h"

// PCRE2 needs this set before its header comes in: it maps the unsuffixed names, such as
// pcre2_compile, to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>

#include "korvane/rtl/utf.h"
#include "record_details.h"

namespace vrid {

namespace {

// 'A' (65) becomes 97; bytes from 0x80 up map to themselves, so multi-byte UTF-8 characters
// compare exactly.
constexpr std::array<uint8_t, 256> MakeLowerTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}
constexpr std::array<uint8_t, 256> Lower = MakeLowerTable();

// The cast matters where char is signed: a byte above 0x7F would otherwise be a negative index.
uint8_t LowerByte(char c) { return Lower[static_cast<uint8_t>(c)]; }

// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte letter counts once.
size_t Utf8Chars(std::string_view s) {
  const auto lead = [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; };
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), lead));
}

bool ReadableKind(TDetails::TKind kind) {
  switch (kind) {
    case TDetails::TKind::Text:
    case TDetails::TKind::Lines:
    case TDetails::TKind::Tree:
    case TDetails::TKind::Facts:
    case TDetails::TKind::Watches:
    case TDetails::TKind::MemoryUsage: return true;
    default: return false;
  }
}

std::string CompileError(int code, size_t offset) {
  std::array<PCRE2_UCHAR, 256> message{};
  const int n = pcre2_get_error_message(code, message.data(), message.size());
  std::string why = n > 0 ? std::string(reinterpret_cast<const char*>(message.data()), static_cast<size_t>(n))
                          : "error " + std::to_string(code);
  return "regular expression: " + why + " at offset " + std::to_string(offset);
}

}  // namespace

// ---- TTextMatcher ----

TTextMatcher::TTextMatcher(std::string needle) : FNeedle(std::move(needle)) {
  for (char& c : FNeedle) c = static_cast<char>(LowerByte(c));
  const size_t n = FNeedle.size();
  // A byte that is not in the needle lets it move by its whole length. The cap of 255 fits the
  // table's uint8_t; a shorter shift costs time but skips no match.
  std::fill(std::begin(FShift), std::end(FShift), static_cast<uint8_t>(std::min<size_t>(std::max<size_t>(n, 1), 255)));
  // The last byte is left out so that no shift is 0, which would hang In(). Later places overwrite
  // earlier ones and leave the smallest shift: for "abca", a gives 3, b 2, c 1 and other bytes 4.
  for (size_t k = 0; k + 1 < n; ++k)
    FShift[static_cast<uint8_t>(FNeedle[k])] = static_cast<uint8_t>(std::min<size_t>(n - 1 - k, 255));
}

bool TTextMatcher::In(std::string_view haystack) const {
  const size_t n = FNeedle.size();
  if (n == 0) return true;
  // Without this the subtraction below would wrap around.
  if (n > haystack.size()) return false;
  const char* h = haystack.data();
  const size_t last = haystack.size() - n;
  size_t i = 0;
  while (i <= last) {
    size_t j = n - 1;
    while (LowerByte(h[i + j]) == static_cast<uint8_t>(FNeedle[j])) {
      if (j == 0) return true;
      --j;
    }
    // The shift goes by the text byte under the needle's last place, wherever the comparison
    // failed.
    i += FShift[LowerByte(h[i + n - 1])];
  }
  return false;
}

// ---- TRecordSearch ----

// The compiled pattern, its limits and its match space; each freed by its own handle.
struct TRecordSearch::TCompiled {
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> Code{nullptr, &pcre2_code_free};
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> Context{nullptr, &pcre2_match_context_free};
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> Space{nullptr, &pcre2_match_data_free};
};

TRecordSearch::TRecordSearch(const std::string& text, TSearchScope scope)
    : FEmpty(text.empty()), FScope(scope), FText(scope.Regex ? std::string() : text) {
  if (!scope.Regex || FEmpty) return;
  if (Utf8Chars(text) > MaxPatternChars) {
    FError = "regular expression longer than " + std::to_string(MaxPatternChars) + " characters";
    return;
  }
  auto compiled = std::make_unique<TCompiled>();
  int code = 0;
  PCRE2_SIZE offset = 0;
  compiled->Code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                     PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &code, &offset,
                                     nullptr));
  if (!compiled->Code) {
    FError = CompileError(code, offset);
    return;
  }
  compiled->Context.reset(pcre2_match_context_create(nullptr));
  compiled->Space.reset(pcre2_match_data_create_from_pattern(compiled->Code.get(), nullptr));
  if (!compiled->Context || !compiled->Space) {
    FError = "regular expression: out of memory";
    return;
  }
  pcre2_set_match_limit(compiled->Context.get(), MatchLimit);
  pcre2_set_depth_limit(compiled->Context.get(), DepthLimit);
  pcre2_set_heap_limit(compiled->Context.get(), HeapLimitKiB);
  // Moved in only now, so a set FCompiled has all three of its handles.
  FCompiled = std::move(compiled);
}

// Defined here because the unique_ptr needs the complete TCompiled to delete it.
TRecordSearch::~TRecordSearch() = default;

bool TRecordSearch::In(std::string_view text) const {
  if (FEmpty) return true;
  if (!Valid()) return false;
  if (!FCompiled) return FText.In(text);
  const std::string_view head = text.substr(0, rtl::Utf8PrefixLength(text, MaxSubjectBytes));
  // A match (>= 0) or not; a limit reached or any other failure counts as no match.
  return pcre2_match(FCompiled->Code.get(), reinterpret_cast<PCRE2_SPTR>(head.data()), head.size(), 0, 0,
                     FCompiled->Space.get(), FCompiled->Context.get()) >= 0;
}

bool TRecordSearch::InData(int32_t dataFormat, const cloudlog::TBytes& data) const {
  if (FEmpty) return true;
  if (!Valid() || data.empty()) return false;
  return In(SearchableDataText(dataFormat, data));
}

// The data comes last, so it is decoded only when neither text nor class matched.
bool TRecordSearch::Matches(const cloudlog::TLogMessageProtocol& m) const {
  if (FEmpty) return true;
  return In(m.MessageText) || (FScope.InClass && In(m.LogClass)) || (FScope.InData && InData(m.DataFormat, m.Data));
}

std::string SearchableDataText(int32_t dataFormat, const cloudlog::TBytes& data) {
  if (data.empty() || !HasReadableForm(dataFormat)) return {};  // a hex dump is never searched
  cloudlog::TLogMessageProtocol r;
  r.DataFormat = dataFormat;
  r.Data = data;
  const TDetails d = DecodeDetails(r);
  // A format with a readable form may still decode to a kind without searchable text.
  return ReadableKind(d.Kind) ? DataText(d) : std::string();
}

}  // namespace vrid
