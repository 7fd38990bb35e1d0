#pragma once
// The search of stored and received records without Qt, shared by the record store's
// queries and the viewers: a text contained in a record's text (and, when asked, its class
// and its decoded data), either as plain text ignoring the case of ASCII letters (the
// store's folding rule, TTextMatcher) or as a regular expression (PCRE2, 8-bit: caseless,
// UTF with Unicode properties, invalid UTF-8 in a subject tolerated).
//
// Patterns and texts come from the user and the network. A pattern is refused past
// MaxPatternChars characters; a regular expression runs over at most the first
// MaxSubjectBytes of each text, and stops after MatchLimit steps of its matcher at one
// starting place, DepthLimit nested backtracking points or HeapLimitKiB of backtracking
// memory, so a pattern that backtracks without end ends: that text counts as not matching. An invalid pattern matches nothing
// and says why, with the offset of its fault, in Error(); nothing here throws.
//
// The data a search looks in is the record's data decoded by its format as the details
// pane shows it (SearchableDataText): string lists, object dumps, the information and
// command replies as text; never hex dumps. Decoding is bounded as record_details.h says.
//
// Ownership: a TRecordSearch owns its compiled pattern and the match space PCRE2 works in;
// it is made once per query and freed when it goes. Threading: one thread at a time (the
// match space is reused from call to call); TTextMatcher is immutable, any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "korvane/cloudlog/log_records.h"

namespace vrid {

// ASCII case-insensitive substring search of one needle, prepared once.
class TTextMatcher {
 public:
  explicit TTextMatcher(std::string needle);
  bool Empty() const { return FNeedle.empty(); }
  bool In(std::string_view haystack) const;

 private:
  std::string FNeedle;  // lower case
  uint8_t FShift[256];  // the Horspool skip table
};

// Where a search looks besides the record's text, and how it reads its pattern.
struct TSearchScope {
  bool Regex = false;    // the text is a regular expression
  bool InClass = false;  // the class name may hold the match instead
  bool InData = false;   // the decoded data may hold the match instead
};

class TRecordSearch {
 public:
  static constexpr size_t MaxPatternChars = 256;  // UTF-8 characters
  static constexpr size_t MaxSubjectBytes = 64 * 1024;
  static constexpr uint32_t MatchLimit = 1'000'000;
  static constexpr uint32_t DepthLimit = 100'000;
  static constexpr uint32_t HeapLimitKiB = 16 * 1024;  // PCRE2's backtracking memory per match

  TRecordSearch(const std::string& text, TSearchScope scope);
  ~TRecordSearch();
  TRecordSearch(const TRecordSearch&) = delete;
  TRecordSearch& operator=(const TRecordSearch&) = delete;

  bool Empty() const { return FEmpty; }
  bool Valid() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  const TSearchScope& Scope() const { return FScope; }

  // Whether the UTF-8 text holds a match (an empty search matches everything).
  bool In(std::string_view text) const;
  // Whether the record's attached data, decoded by its format, holds a match.
  bool InData(int32_t dataFormat, const cloudlog::TBytes& data) const;
  // Whether the record passes: its text, or within the scope its class or its data.
  bool Matches(const cloudlog::TLogMessageProtocol& record) const;

 private:
  struct TCompiled;

  bool FEmpty = true;
  TSearchScope FScope;
  std::string FError;
  TTextMatcher FText;
  std::unique_ptr<TCompiled> FCompiled;  // only for a valid regular expression
};

// The decoded data a search looks in, as text ("" for data without a readable form).
std::string SearchableDataText(int32_t dataFormat, const cloudlog::TBytes& data);

}  // namespace vrid
