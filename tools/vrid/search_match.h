#pragma once
// The live view's search: a text contained in a record's text, its class or its decoded
// data (decoded as the store's search decodes it: SearchableDataText, record_search.h),
// either as plain text ignoring the case of ASCII letters (as the record store compares)
// or as a regular expression (QRegularExpression, case-insensitive), with the store
// search's limits on pattern and subject. The store's own search is TRecordSearch.
//
// Patterns and texts come from the user and the network. A regular expression is refused
// past MaxPatternChars characters and runs over at most the first MaxSubjectBytes of each
// text; PCRE2's own match limit stops a pattern that backtracks without end (that text
// then counts as not matching). An invalid pattern matches nothing and says why in Error().
// A matcher is an immutable value once made: any thread may use one at a time (the regular
// expression's own cache is thread-safe).
#include <QRegularExpression>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/cloudlog/log_records.h"
#include "logstore/stored_record.h"
#include "record_filter.h"
#include "record_search.h"

namespace vrid {

class TSearchMatch {
 public:
  static constexpr qsizetype MaxPatternChars = static_cast<qsizetype>(TRecordSearch::MaxPatternChars);
  static constexpr size_t MaxSubjectBytes = TRecordSearch::MaxSubjectBytes;
  // Matches highlighted in one cell at most.
  static constexpr size_t MaxSpans = 64;

  TSearchMatch(const std::string& text, bool regex);

  bool Empty() const { return FEmpty; }
  bool Regex() const { return FRegex; }
  bool Valid() const { return FError.isEmpty(); }
  const QString& Error() const { return FError; }

  // Whether the UTF-8 text holds a match (an empty search matches everything).
  bool In(std::string_view text) const;
  // Whether the record's attached data, decoded by its format, holds a match.
  bool InData(int32_t dataFormat, const cloudlog::TBytes& data) const;
  // Where the matches lie in a text as shown: (start, length) in QChars, at most MaxSpans.
  std::vector<std::pair<qsizetype, qsizetype>> Spans(const QString& shown) const;

 private:
  bool FEmpty = true;
  bool FRegex = false;
  QString FError;
  QString FPlain;  // the plain text, for highlighting
  TTextMatcher FText;
  QRegularExpression FExpression;
};

// Whether a record from elsewhere (a JSON-lines file) passes the filter, by the same rules
// as the live table's rows: levels with the System split, classes, programs, the time
// range, and the search in text, class and data.
bool StoredRecordPasses(const TRecordFilter& filter, const TSearchMatch& search, const logstore::TReceivedRecord& r);

// The filter as the record store's query: levels (where the six known ones decide),
// excluded classes and programs, the time range on the records' own times, and the search
// in text, class and decoded data, plain or a regular expression, are the store's to
// answer by the live table's rules (record_search.h). Newest first, no limit.
logstore::TRecordQuery StoreQueryFor(const TRecordFilter& filter);
// The one rule the store's query leaves to the viewer: the level buckets, where the System
// bucket and the bucket of unknown levels are not levels the store knows.
bool StoredLevelPasses(const TRecordFilter& filter, const logstore::TReceivedRecord& r);

}  // namespace vrid
