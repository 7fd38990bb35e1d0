#include "search_match.h"

#include <algorithm>

#include "korvane/rtl/utf.h"

namespace vrid {

namespace {

QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

logstore::TRecordQuery StoreQueryFor(const TRecordFilter& filter) {
  logstore::TRecordQuery query;
  query.NewestFirst = true;
  if (filter.Levels != TRecordFilter::AllLevels && !filter.LevelShown(OtherLevelBucket) &&
      !filter.LevelShown(SystemBucket))
    for (int level = 0; level < OtherLevelBucket; ++level)
      if (filter.LevelShown(level)) query.Levels.push_back(level);
  query.Text = filter.Text;
  query.TextRegex = filter.Regex;
  query.TextInClassToo = true;
  query.TextInDataToo = true;
  query.ExcludedClasses.assign(filter.ExcludedClasses.begin(), filter.ExcludedClasses.end());
  query.ExcludedPrograms.assign(filter.ExcludedPrograms.begin(), filter.ExcludedPrograms.end());
  if (!filter.Range.Empty()) {
    query.RecordFrom = filter.Range.From;
    query.RecordUntil = filter.Range.Until;
  }
  return query;
}

bool StoredLevelPasses(const TRecordFilter& filter, const logstore::TReceivedRecord& r) {
  return filter.LevelShown(RecordBucket(r.Record.Level, r.Record.DataFormat));
}

bool StoredRecordPasses(const TRecordFilter& filter, const TSearchMatch& search, const logstore::TReceivedRecord& r) {
  const cloudlog::TLogMessageProtocol& m = r.Record;
  if (!StoredLevelPasses(filter, r)) return false;
  if (!filter.Range.Contains(m.TimeStamp)) return false;
  if (filter.ExcludedClasses.count(m.LogClass) || filter.ExcludedPrograms.count(m.AppName)) return false;
  return search.Empty() || search.In(m.LogClass) || search.In(m.MessageText) || search.InData(m.DataFormat, m.Data);
}

TSearchMatch::TSearchMatch(const std::string& text, bool regex)
    : FEmpty(text.empty()), FRegex(regex), FText(regex ? std::string() : text) {
  FPlain = FromUtf8(text);
  if (!regex || FEmpty) return;
  if (FPlain.size() > MaxPatternChars) {
    FError = QStringLiteral("regular expression longer than %1 characters").arg(MaxPatternChars);
    return;
  }
  FExpression.setPattern(FPlain);
  FExpression.setPatternOptions(QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  if (!FExpression.isValid()) FError = FExpression.errorString();
  else FExpression.optimize();
}

bool TSearchMatch::In(std::string_view text) const {
  if (FEmpty) return true;
  if (!Valid()) return false;
  if (!FRegex) return FText.In(text);
  const std::string_view head = text.substr(0, rtl::Utf8PrefixLength(text, MaxSubjectBytes));
  return FExpression.match(FromUtf8(head)).hasMatch();
}

bool TSearchMatch::InData(int32_t dataFormat, const cloudlog::TBytes& data) const {
  if (FEmpty) return true;
  if (!Valid() || data.empty()) return false;
  return In(SearchableDataText(dataFormat, data));
}

std::vector<std::pair<qsizetype, qsizetype>> TSearchMatch::Spans(const QString& shown) const {
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  if (FEmpty || !Valid() || shown.isEmpty()) return spans;
  if (FRegex) {
    QRegularExpressionMatchIterator it = FExpression.globalMatch(shown.left(static_cast<qsizetype>(MaxSubjectBytes)));
    while (it.hasNext() && spans.size() < MaxSpans) {
      const QRegularExpressionMatch m = it.next();
      if (m.capturedLength() > 0) spans.emplace_back(m.capturedStart(), m.capturedLength());
    }
    return spans;
  }
  for (qsizetype at = shown.indexOf(FPlain, 0, Qt::CaseInsensitive); at >= 0 && spans.size() < MaxSpans;
       at = shown.indexOf(FPlain, at + FPlain.size(), Qt::CaseInsensitive))
    spans.emplace_back(at, FPlain.size());
  return spans;
}

}  // namespace vrid
