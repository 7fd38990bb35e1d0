/*
 * Keeps the newest log records as table rows within bounds on count, attached data and text.
 * Append makes room by removing the oldest rows, then turns each record into a small TRow:
 * repeated names go to use-counted string pools, the message text to a chunked arena, and attached
 * data to a queue searched by sequence number. A row's sequence number is FFirstSeq plus its
 * index, so numbers rise and are not reused, even after Clear. RemoveOldest gives back a row's
 * pool uses, data and text chunks together, though data may leave before its row. Record joins the
 * parts into a full record again.
 */
#include "record_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <cstring>
#include <limits>

#include "korvane/cloudlog/record_view.h"
#include "korvane/rtl/utf.h"
#include "cell_style.h"
#include "text_limits.h"

namespace vrid {

namespace {

// A name as the pools keep it: whole when it fits (no copy), else cut with the mark.
uint32_t InternName(TStringPool& pool, std::string_view name) {
  return name.size() <= MaxNameBytes ? pool.Intern(name) : pool.Intern(CutToBytes(name, MaxNameBytes));
}

}  // namespace

// ---- TStringPool ----

TStringPool::TStringPool(size_t maxBytes, size_t maxIds) : FMaxBytes(maxBytes), FMaxIds(std::max<size_t>(maxIds, 2)) {
  // The empty string is id 0 from the start, so Intern of an empty name gives 0 and a zero id in a
  // row always has a text.
  Add({});
}

// An id is the string's position in FStrings. The index key is a view of the stored string, not of
// the argument, so it holds only while that string neither moves nor changes.
uint32_t TStringPool::Add(std::string_view s) {
  const auto id = static_cast<uint32_t>(FStrings.size());
  FStrings.emplace_back(s);
  FUses.push_back(0);
  FIndex.emplace(std::string_view(FStrings.back()), id);
  FBytes += s.size();
  return id;
}

// Returns the id with one more use counted, to be given back through Release. One id is held back
// for the overflow text until that exists: with FMaxIds 2 the empty string takes id 0, and the
// first other string already gets the overflow id 1.
uint32_t TStringPool::Intern(std::string_view s) {
  auto found = FIndex.find(s);
  uint32_t id = 0;
  if (found != FIndex.end()) {
    id = found->second;
  } else if (FBytes + s.size() <= FMaxBytes && FStrings.size() < FMaxIds - (FOverflowId ? 0 : 1)) {
    id = Add(s);
  } else {
    // The one id past the bounds, made the first time they are reached.
    ++FOverflowed;
    if (!FOverflowId) FOverflowId = Add(OverflowText);
    id = FOverflowId;
  }
  ++FUses[id];
  return id;
}

// The last use frees the string but leaves its slot, so an id never comes to mean another string;
// the per-id states in TRowMatcher count on that. Unknown ids and ids without uses are ignored,
// while id 0 and the overflow id are counted down but kept.
void TStringPool::Release(uint32_t id) {
  if (id >= FUses.size() || FUses[id] == 0 || --FUses[id] != 0 || id == 0 || id == FOverflowId) return;
  std::string& s = FStrings[id];
  // The index entry must go first: its key looks into the string that is emptied below.
  FIndex.erase(std::string_view(s));
  FBytes -= s.size();
  std::string().swap(s);
}

// Neither adds the string nor counts a use; id is left alone when nothing is found.
bool TStringPool::Find(std::string_view s, uint32_t& id) const {
  auto found = FIndex.find(s);
  if (found == FIndex.end()) return false;
  id = found->second;
  return true;
}

// ---- TTextArena ----

TTextArena::TRef TTextArena::Append(std::string_view text) { return Append(text, {}); }

// Text and tail end up side by side in one chunk, so View can return them as a single piece. When
// the last chunk lacks room, its rest stays unused, and a text larger than ChunkBytes gets a chunk
// of its own size. An empty text still gets the current chunk number, so chunk numbers never fall
// from row to row.
TTextArena::TRef TTextArena::Append(std::string_view text, std::string_view tail) {
  // Callers cut texts far below 4 GiB; the clamp keeps the lengths in their fields whatever.
  text = text.substr(0, std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max() / 2));
  tail = tail.substr(0, std::min<size_t>(tail.size(), std::numeric_limits<uint32_t>::max() / 2));
  const size_t length = text.size() + tail.size();
  if (FChunks.empty() || FChunks.back().Size - FChunks.back().Used < length) {
    TChunk chunk;
    chunk.Size = std::max(ChunkBytes, length);
    chunk.Data = std::make_unique<char[]>(chunk.Size);
    FBytes += chunk.Size;
    FChunks.push_back(std::move(chunk));
  }
  TChunk& chunk = FChunks.back();
  TRef ref;
  // Chunks are numbered over the arena's whole life, not by their place in FChunks, so a ref stays
  // right while older chunks are dropped.
  ref.Chunk = FFirstChunk + static_cast<uint32_t>(FChunks.size() - 1);
  ref.Offset = static_cast<uint32_t>(chunk.Used);
  ref.Length = static_cast<uint32_t>(length);
  if (!text.empty()) std::memcpy(chunk.Data.get() + chunk.Used, text.data(), text.size());
  if (!tail.empty()) std::memcpy(chunk.Data.get() + chunk.Used + text.size(), tail.data(), tail.size());
  chunk.Used += length;
  FUsed += length;
  return ref;
}

// A ref into a chunk already released gives an empty view; any other view lasts until its chunk is
// released.
std::string_view TTextArena::View(const TRef& ref) const {
  if (ref.Length == 0 || ref.Chunk < FFirstChunk) return {};
  const TChunk& chunk = FChunks[ref.Chunk - FFirstChunk];
  return {chunk.Data.get() + ref.Offset, ref.Length};
}

void TTextArena::ReleaseBefore(uint32_t chunk) {
  // Stops when no chunk is left, so passing the largest number frees everything, yet FFirstChunk
  // moves on only by the chunks really dropped.
  while (FFirstChunk < chunk && !FChunks.empty()) {
    FBytes -= FChunks.front().Size;
    FUsed -= FChunks.front().Used;
    FChunks.pop_front();
    ++FFirstChunk;
  }
}

// ---- TRecordModel ----

// What a held record costs besides its text: keep it small.
static_assert(sizeof(TRecordModel::TRow) <= 88);

namespace {

// Indexed by column number, so the order must match the Col constants that data() switches on.
const char* const ColumnTitles[TRecordModel::ColumnCount] = {"Time",  "Level",  "Program", "Host", "Service",
                                                              "Class", "Source", "Thread",  "Text"};

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString LevelText(int32_t level) { return FromUtf8(cloudlog::LevelName(level)); }

QVariant LevelColour(int32_t level) {
  switch (level) {
    case 3: return QBrush(QColor(0xc6, 0x28, 0x28));  // Error: red
    case 2: return QBrush(QColor(0xb2, 0x6a, 0x00));  // Warning: amber
    case 4:
    case 5: return QBrush(QColor(0x80, 0x80, 0x80));  // Enter, Exit: dimmed
    default: return {};
  }
}

}  // namespace

// A capacity of 0 becomes 1, and the text budget is at least two chunks: the one being filled and
// a full one before it.
TRecordModel::TRecordModel(size_t capacity, size_t dataBudgetBytes, size_t textBudgetBytes, QObject* parent)
    : QAbstractTableModel(parent),
      FCapacity(std::max<size_t>(capacity, 1)),
      FDataBudget(dataBudgetBytes),
      FTextBudget(std::max(textBudgetBytes, 2 * TTextArena::ChunkBytes)) {}

TRecordModel::~TRecordModel() = default;

int TRecordModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::min<size_t>(FRows.size(), std::numeric_limits<int>::max()));
}

int TRecordModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString TRecordModel::CellText(std::string_view text) {
  // The first line only, and never more than a bounded part of a long text.
  const size_t lineEnd = std::min(text.find_first_of("\r\n"), text.size());
  std::string_view line = text.substr(0, lineEnd);
  // A UTF-8 character takes at most 4 bytes, so this many bytes are enough for MaxCellChars
  // characters, and only they are checked and converted.
  line = line.substr(0, rtl::Utf8PrefixLength(line, MaxCellChars * 4));
  QString shown = FromUtf8(rtl::SanitizeUtf8(line));
  if (static_cast<size_t>(shown.size()) > MaxCellChars) {
    shown.truncate(static_cast<qsizetype>(MaxCellChars));
    shown += QChar(0x2026);
  } else if (line.size() < text.size()) {
    // More of the text follows, past a line break or past the byte cut.
    shown += QChar(0x2026);
  }
  return shown;
}

QVariant TRecordModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= FRows.size()) return {};
  const TRow& r = FRows[static_cast<size_t>(index.row())];
  if (role == Qt::BackgroundRole) return RowTint(RecordBucket(r.Level, r.DataFormat));
  // System records are known by their negative format, so this must come before the colours chosen
  // by Level.
  if (role == Qt::ForegroundRole && r.DataFormat < 0) return index.column() == ColLevel ? BucketBrush(SystemBucket) : QVariant();
  if (role == Qt::ForegroundRole) {
    if (index.column() == ColLevel || r.Level == cloudlog::LOG_LEVEL_ENTER_METHOD ||
        r.Level == cloudlog::LOG_LEVEL_EXIT_METHOD)
      return LevelColour(r.Level);
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (role == Qt::ToolTipRole && index.column() != ColText) return {};
  if (role == Qt::ToolTipRole) return FullCellText(Text(r));
  switch (index.column()) {
    case ColTime: return FromUtf8(cloudlog::TimeStampText(r.TimeStamp));
    case ColLevel: return r.DataFormat < 0 ? BucketTitle(SystemBucket) : LevelText(r.Level);
    case ColProgram: return CellText(FPrograms.Text(r.Program));
    case ColHost: return CellText(FHosts.Text(r.Host));
    case ColService: return CellText(FServices.Text(r.Service));
    case ColClass: return CellText(FClasses.Text(r.Class));
    case ColSource: return SourceText(FSourceFiles.Text(r.SourceFile), r.SourceLine);
    case ColThread: return CellText(FThreadNames.Text(r.ThreadName));
    case ColText: return CellText(Text(r));
    default: return {};
  }
}

QVariant TRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
  return QString::fromLatin1(ColumnTitles[section]);
}

// The view points into the host pool and lasts only while that host is in use.
std::string_view TRecordModel::HostOf(std::string_view identity) const {
  uint32_t id = 0;
  if (!FIdentities.Find(identity, id)) return {};
  auto found = FHostOfIdentity.find(id);
  return found == FHostOfIdentity.end() ? std::string_view() : std::string_view(FHosts.Text(found->second));
}

// A record that names its host makes it the program's; one that does not takes the one
// known for its program.
uint32_t TRecordModel::HostFor(const logstore::TReceivedRecord& record, uint32_t identity) {
  // A host is counted once for each row, the use that goes with the returned id, and once more for
  // each entry in FHostOfIdentity.
  auto known = FHostOfIdentity.find(identity);
  if (record.Host.empty()) return known == FHostOfIdentity.end() ? 0 : FHosts.Use(known->second);
  const uint32_t host = FHosts.Intern(CutToBytes(record.Host, MaxNameBytes));
  // Id 0 is the empty identity, which tells no program from another, so no host is remembered for
  // it.
  if (identity == 0) return host;
  if (known == FHostOfIdentity.end()) {
    FHostOfIdentity.emplace(identity, FHosts.Use(host));
  } else if (known->second != host) {
    // The entry's use moves from the old host to the new one; without this release the old name
    // would never leave the pool.
    FHosts.Release(known->second);
    known->second = FHosts.Use(host);
  }
  return host;
}

// Takes nothing out of the record and must run before KeepPayload moves the data away, as
// HasPayload is read from it here. The pool uses taken here are given back by ReleaseRow.
TRecordModel::TRow TRecordModel::MakeRow(logstore::TReceivedRecord& record) {
  const cloudlog::TLogMessageProtocol& m = record.Record;
  TRow row;
  row.TimeStamp = m.TimeStamp;
  row.ClientId = m.ClientID;
  row.ReceivedUs = record.ReceivedUs;
  const std::string_view text = m.MessageText;
  const size_t kept = KeptPrefixLength(text, MaxKeptTextBytes);
  row.Text = FTexts.Append(text.substr(0, kept), kept < text.size() ? CutMark : std::string_view());
  row.Level = m.Level;
  row.DataFormat = m.DataFormat;
  row.ProcessId = m.ProcessId;
  row.ThreadId = m.ThreadId;
  row.Program = InternName(FPrograms, m.AppName);
  row.Service = InternName(FServices, record.Service);
  row.Class = InternName(FClasses, m.LogClass);
  row.Identity = FIdentities.Intern(
      std::string_view(reinterpret_cast<const char*>(record.Identity.data()), record.Identity.size()));
  row.Host = HostFor(record, row.Identity);
  row.SourceFile = InternName(FSourceFiles, m.SourceFile);
  row.SourceLine = m.SourceLine;
  row.ThreadName = InternName(FThreadNames, m.ThreadName);
  row.HasPayload = !m.Data.empty() || !m.MessageData.empty();
  return row;
}

// A removed row gives back its uses of the pools; a program's last row takes its host along.
void TRecordModel::ReleaseRow(const TRow& row) {
  --FLevelCounts[static_cast<size_t>(RecordBucket(row.Level, row.DataFormat))];
  FPrograms.Release(row.Program);
  FSourceFiles.Release(row.SourceFile);
  FThreadNames.Release(row.ThreadName);
  FServices.Release(row.Service);
  FClasses.Release(row.Class);
  FHosts.Release(row.Host);
  // Asked before the identity itself is released: if this row holds the last use, the remembered
  // host goes too. Otherwise the entry would outlive its identity and hold on to the host name.
  if (FIdentities.Uses(row.Identity) == 1) {
    auto known = FHostOfIdentity.find(row.Identity);
    if (known != FHostOfIdentity.end()) {
      FHosts.Release(known->second);
      FHostOfIdentity.erase(known);
    }
  }
  FIdentities.Release(row.Identity);
}

// Called with rising sequence numbers, which keeps FPayloads sorted for FindPayload. The bytes are
// counted from the payload, since the record's fields have been moved from.
void TRecordModel::KeepPayload(uint64_t seq, logstore::TReceivedRecord& record) {
  TPayload payload;
  payload.Seq = seq;
  payload.Data = std::move(record.Record.Data);
  payload.MessageData = std::move(record.Record.MessageData);
  FPayloadBytes += payload.Data.size() + payload.MessageData.size();
  FPayloads.push_back(std::move(payload));
}

// Drops the oldest data until the budget holds; the rows stay, and Record reports their data as
// evicted. Data larger than the whole budget is dropped at once.
void TRecordModel::EvictPayloads() {
  while (FPayloadBytes > FDataBudget && !FPayloads.empty()) {
    FPayloadBytes -= FPayloads.front().Data.size() + FPayloads.front().MessageData.size();
    FPayloads.pop_front();
    ++FPayloadsEvicted;
  }
}

void TRecordModel::Append(logstore::TReceivedRecord&& record) {
  std::vector<logstore::TReceivedRecord> one;
  one.push_back(std::move(record));
  Append(std::move(one));
}

void TRecordModel::Append(std::vector<logstore::TReceivedRecord>&& records) {
  if (records.empty()) return;
  // Rows past the capacity are made room for first, so that a view never sees more.
  const size_t room = FCapacity - std::min(FCapacity, FRows.size());
  if (records.size() > room) {
    // In chunks of a twentieth of the capacity, so that removals stay rare.
    const size_t need = records.size() - room;
    const size_t chunk = std::max<size_t>(FCapacity / 20, 1);
    // With a capacity of 1000 the chunk is 50: 30 rows too many remove 50, 70 remove 100, and
    // never more than are held.
    RemoveOldest(std::min(FRows.size(), (need + chunk - 1) / chunk * chunk));
  }
  // More records than the whole capacity: only the newest are kept.
  size_t from = 0;
  // The removal above has emptied the table in this case, so the numbering can simply move on:
  // with a capacity of 1000 and 1200 records, the first 200 use up sequence numbers without
  // becoming rows.
  if (records.size() > FCapacity) {
    from = records.size() - FCapacity;
    FEvicted += from;
    FFirstSeq += from;
  }
  const int first = static_cast<int>(FRows.size());
  // Qt needs this call before FRows grows; the last index is inclusive, hence the -1.
  beginInsertRows({}, first, first + static_cast<int>(records.size() - from) - 1);
  for (size_t i = from; i < records.size(); ++i) {
    TRow row = MakeRow(records[i]);
    ++FLevelCounts[static_cast<size_t>(RecordBucket(row.Level, row.DataFormat))];
    // Must come before push_back, while the end of the sequence is still the number this row is
    // about to get.
    if (row.HasPayload) KeepPayload(EndSeq(), records[i]);
    FRows.push_back(row);
  }
  endInsertRows();
  // Budgets are enforced after endInsertRows, since KeepTextBudget may remove rows and a removal
  // must not begin inside an insertion.
  EvictPayloads();
  KeepTextBudget();
}

// Past the text budget, the oldest rows go until the chunks they held are freed: in steps
// of whole chunks, so that removals stay rare.
void TRecordModel::KeepTextBudget() {
  if (FTexts.Bytes() <= FTextBudget || FRows.size() < 2) return;
  const size_t over = FTexts.Bytes() - FTextBudget;
  const uint32_t firstChunk = FRows.front().Text.Chunk;
  // Whole chunks over the budget, rounded down but at least one: 2.5 chunks over, with the first
  // row in chunk 7, keeps the rows from chunk 9 on.
  const uint32_t keepFrom = firstChunk + static_cast<uint32_t>(std::max<size_t>(over / TTextArena::ChunkBytes, 1));
  // A binary search is possible because texts are appended in row order.
  auto first = std::lower_bound(FRows.begin(), FRows.end(), keepFrom,
                                [](const TRow& r, uint32_t chunk) { return r.Text.Chunk < chunk; });
  // The newest row stays whatever its size.
  const auto n = static_cast<size_t>(first - FRows.begin());
  RemoveOldest(std::min(n, FRows.size() - 1));
}

// n must not exceed the rows held; both callers limit it. The rows are still in place when
// beginRemoveRows announces them, so a slot on that signal can still read them.
void TRecordModel::RemoveOldest(size_t n) {
  if (n == 0) return;
  beginRemoveRows({}, 0, static_cast<int>(n) - 1);
  for (size_t i = 0; i < n; ++i) ReleaseRow(FRows[i]);
  FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(n));
  FFirstSeq += n;
  FEvicted += n;
  // Needs the FFirstSeq already moved on above. Data leaving along with its row is not counted in
  // FPayloadsEvicted.
  while (!FPayloads.empty() && FPayloads.front().Seq < FFirstSeq) {
    FPayloadBytes -= FPayloads.front().Data.size() + FPayloads.front().MessageData.size();
    FPayloads.pop_front();
  }
  // The oldest row left names the first chunk still needed; that chunk stays whole even if removed
  // rows had texts in it.
  FTexts.ReleaseBefore(FRows.empty() ? std::numeric_limits<uint32_t>::max() : FRows.front().Text.Chunk);
  endRemoveRows();
}

// Sequence numbers move past the cleared rows, so a number kept elsewhere never finds a later
// record. These rows are not counted in FEvicted.
void TRecordModel::Clear() {
  beginResetModel();
  FFirstSeq += FRows.size();
  for (const TRow& row : FRows) ReleaseRow(row);
  FRows.clear();
  FTexts.ReleaseBefore(std::numeric_limits<uint32_t>::max());
  FPayloads.clear();
  FPayloadBytes = 0;
  endResetModel();
}

// Null means that the row had no data or has lost it; a pointer holds until that payload is
// dropped.
const TRecordModel::TPayload* TRecordModel::FindPayload(uint64_t seq) const {
  auto found = std::lower_bound(FPayloads.begin(), FPayloads.end(), seq,
                                [](const TPayload& p, uint64_t s) { return p.Seq < s; });
  return found != FPayloads.end() && found->Seq == seq ? &*found : nullptr;
}

// Copies everything out, so the result does not depend on the model afterwards. A row out of range
// gives a fresh record, and a text cut by MakeRow comes back cut, with its mark.
logstore::TReceivedRecord TRecordModel::Record(size_t row, bool* dataEvicted) const {
  logstore::TReceivedRecord out;
  if (dataEvicted) *dataEvicted = false;
  if (row >= FRows.size()) return out;
  const TRow& r = FRows[row];
  cloudlog::TLogMessageProtocol& m = out.Record;
  m.MessageText = std::string(Text(r));
  m.Level = r.Level;
  m.ProcessId = r.ProcessId;
  m.ThreadId = r.ThreadId;
  m.AppName = FPrograms.Text(r.Program);
  m.TimeStamp = r.TimeStamp;
  m.DataFormat = r.DataFormat;
  m.LogClass = FClasses.Text(r.Class);
  m.SourceFile = FSourceFiles.Text(r.SourceFile);
  m.SourceLine = r.SourceLine;
  m.ThreadName = FThreadNames.Text(r.ThreadName);
  m.ClientID = r.ClientId;
  out.Service = FServices.Text(r.Service);
  out.Host = FHosts.Text(r.Host);
  const std::string& identity = FIdentities.Text(r.Identity);
  out.Identity.assign(identity.begin(), identity.end());
  out.ReceivedUs = r.ReceivedUs;
  // HasPayload tells data that was evicted from data that never came, so dataEvicted is set only
  // for the former.
  if (r.HasPayload) {
    if (const TPayload* payload = FindPayload(FFirstSeq + row)) {
      m.Data = payload->Data;
      m.MessageData = payload->MessageData;
    } else if (dataEvicted) {
      *dataEvicted = true;
    }
  }
  return out;
}

// Counts what is held around the contents: message texts in use and the bytes of attached data are
// left out.
size_t TRecordModel::OverheadBytes() const {
  // Rows and the data index as the deques hold them, the arena's unused space, and the
  // interned strings with a rough per-entry cost for their index.
  const size_t pools = FPrograms.Bytes() + FHosts.Bytes() + FServices.Bytes() + FClasses.Bytes() +
                       FIdentities.Bytes() + FSourceFiles.Bytes() + FThreadNames.Bytes() +
                       (FPrograms.Size() + FHosts.Size() + FServices.Size() + FClasses.Size() + FIdentities.Size() +
                        FSourceFiles.Size() + FThreadNames.Size()) *
                           104;
  return FRows.size() * sizeof(TRow) + FPayloads.size() * sizeof(TPayload) + pools + FHostOfIdentity.size() * 32 +
         (FTexts.Bytes() - FTexts.Used());
}

}  // namespace vrid
