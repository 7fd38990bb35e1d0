#pragma once
// The viewer's table of received records, built to hold millions of them: one compact row
// per record (numbers, ids of interned strings, and where its text lies in a chunked text
// arena; no Qt string is kept per cell), display texts made only for the rows painted.
// Memory is bounded by bytes as well as by rows: past Capacity() rows, or past the text
// budget of message texts, the oldest records are removed in chunks. The attached data of
// records (which may be large) is kept only within its own byte budget, oldest first out:
// Record(row) gives a record back, with its data while still held. Counts per level, class
// and program follow the records as they come and go.
//
// Every record is addressed by a sequence number that rises by one per appended record and
// never changes, so that views over the model (TFilteredRecords) keep their places when
// the oldest rows go. Row r of the model is sequence FirstSeq() + r.
//
// Texts come from the network: a message text is kept up to MaxKeptTextBytes and names
// (program, host, service, class) up to MaxNameBytes, cut with a mark (text_limits.h; the
// store has them whole); the host is kept once per program. Cells are shown sanitised
// (invalid UTF-8 replaced) and cut to their first line of at most MaxCellChars characters. Unknown level
// numbers are counted and shown as such; nothing here throws on bad records.
//
// The model owns its rows, texts and data. GUI thread only (it is a Qt item model).
#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logstore/stored_record.h"

namespace vrid {

// Strings that repeat across records (programs, hosts, services, classes, identities),
// each kept once and named by a dense id, with the number of rows that use it. Id 0 is the
// empty string. A string no row uses any more is freed (its id stays, empty, and is never
// reused, so that views keyed by id stay right). Bounded: past MaxBytes of held strings or
// MaxIds ids ever made, a new string is not kept and gets OverflowText's id instead.
class TStringPool {
 public:
  static constexpr size_t DefaultMaxBytes = size_t(8) << 20;
  static constexpr size_t DefaultMaxIds = size_t(1) << 18;
  static constexpr std::string_view OverflowText = "(more names than the viewer keeps)";

  explicit TStringPool(size_t maxBytes = DefaultMaxBytes, size_t maxIds = DefaultMaxIds);
  // The id of `s`, with one more use.
  uint32_t Intern(std::string_view s);
  // One more use of an id already held.
  uint32_t Use(uint32_t id) {
    ++FUses[id];
    return id;
  }
  // One use less; at none the string is freed.
  void Release(uint32_t id);
  const std::string& Text(uint32_t id) const { return FStrings[id]; }
  uint64_t Uses(uint32_t id) const { return id < FUses.size() ? FUses[id] : 0; }
  // The id of `s` when it is in the pool.
  bool Find(std::string_view s, uint32_t& id) const;
  size_t Size() const { return FStrings.size(); }  // ids ever made
  size_t Bytes() const { return FBytes; }          // bytes of the strings held
  uint64_t Overflowed() const { return FOverflowed; }  // strings not kept for the bounds

 private:
  uint32_t Add(std::string_view s);

  const size_t FMaxBytes;
  const size_t FMaxIds;
  std::deque<std::string> FStrings;  // a deque: the views in FIndex stay valid
  std::vector<uint64_t> FUses;
  std::unordered_map<std::string_view, uint32_t> FIndex;
  size_t FBytes = 0;
  uint32_t FOverflowId = 0;  // 0: not made yet
  uint64_t FOverflowed = 0;
};

// Texts appended one after another into large chunks; freed a chunk at a time from the
// oldest once no row points into it.
class TTextArena {
 public:
  struct TRef {
    uint32_t Chunk = 0;  // counts every chunk ever made
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };
  static constexpr size_t ChunkBytes = 1 << 20;

  TRef Append(std::string_view text);
  // `text` and `tail` back to back as one text.
  TRef Append(std::string_view text, std::string_view tail);
  std::string_view View(const TRef& ref) const;
  // Frees every chunk before `chunk`.
  void ReleaseBefore(uint32_t chunk);
  size_t Bytes() const { return FBytes; }  // chunk space, used or not
  size_t Used() const { return FUsed; }    // text bytes held

 private:
  struct TChunk {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
    size_t Used = 0;
  };
  std::deque<TChunk> FChunks;
  uint32_t FFirstChunk = 0;  // the number of FChunks.front()
  size_t FBytes = 0;
  size_t FUsed = 0;
};

// Levels as the filters and counters see them: the six known levels, one bucket for every
// other number, and one for protocol traffic (connect, information, command replies: a
// negative data format), which arrives at wire level 3 but is no error.
inline constexpr int LevelBuckets = 8;
inline constexpr int OtherLevelBucket = 6;
inline constexpr int SystemBucket = 7;
inline int LevelBucket(int32_t level) { return level >= 0 && level < OtherLevelBucket ? level : OtherLevelBucket; }
inline int RecordBucket(int32_t level, int32_t dataFormat) {
  return dataFormat < 0 ? SystemBucket : LevelBucket(level);
}

class TRecordModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Text stays last: it takes the free width.
  enum EColumn { ColTime, ColLevel, ColProgram, ColHost, ColService, ColClass, ColSource, ColThread, ColText, ColumnCount };
  static constexpr size_t MaxCellChars = 2000;

  // One record as the model keeps it.
  struct TRow {
    double TimeStamp = 0;
    double ClientId = 0;
    int64_t ReceivedUs = 0;
    TTextArena::TRef Text;
    int32_t Level = 0;
    int32_t DataFormat = 0;
    uint32_t ProcessId = 0;
    uint32_t ThreadId = 0;
    uint32_t Program = 0;
    uint32_t Host = 0;
    uint32_t Service = 0;
    uint32_t Class = 0;
    uint32_t Identity = 0;
    uint32_t SourceFile = 0;  // interned, with SourceLine: where the record was logged
    uint32_t SourceLine = 0;
    uint32_t ThreadName = 0;  // interned
    bool HasPayload = false;  // it came with Data or MessageData
  };

  static constexpr size_t DefaultCapacity = 2000000;
  static constexpr size_t DefaultDataBudget = size_t(64) << 20;
  static constexpr size_t DefaultTextBudget = size_t(128) << 20;

  // At most `capacity` rows, `dataBudgetBytes` of attached data and `textBudgetBytes` of
  // message texts (arena chunks): past either of the last, data or the oldest rows go.
  explicit TRecordModel(size_t capacity = DefaultCapacity, size_t dataBudgetBytes = DefaultDataBudget,
                        size_t textBudgetBytes = DefaultTextBudget, QObject* parent = nullptr);
  ~TRecordModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Appends the records in order (one row insertion for all), then removes the oldest
  // chunk(s) when past capacity.
  void Append(std::vector<logstore::TReceivedRecord>&& records);
  void Append(logstore::TReceivedRecord&& record);
  void Clear();

  size_t Size() const { return FRows.size(); }
  size_t Capacity() const { return FCapacity; }
  uint64_t FirstSeq() const { return FFirstSeq; }
  uint64_t EndSeq() const { return FFirstSeq + FRows.size(); }
  const TRow& Row(size_t row) const { return FRows[row]; }
  const TRow& RowBySeq(uint64_t seq) const { return FRows[static_cast<size_t>(seq - FFirstSeq)]; }
  std::string_view Text(const TRow& r) const { return FTexts.View(r.Text); }
  const std::string& ClassName(const TRow& r) const { return FClasses.Text(r.Class); }

  // The whole record of a row. `dataEvicted` (when given) is set when the record came with
  // data that is no longer held (its Data and MessageData are then empty).
  logstore::TReceivedRecord Record(size_t row, bool* dataEvicted = nullptr) const;

  // The text shown in a cell: sanitised, first line, at most MaxCellChars characters.
  static QString CellText(std::string_view text);

  // The attached data of a record while still held (nullptr when none or evicted).
  const cloudlog::TBytes* DataBySeq(uint64_t seq) const {
    const TPayload* p = FindPayload(seq);
    return p ? &p->Data : nullptr;
  }

  const TStringPool& Programs() const { return FPrograms; }
  const TStringPool& Classes() const { return FClasses; }
  // Records held per level bucket, per class id and per program id.
  uint64_t LevelCount(int bucket) const { return FLevelCounts[static_cast<size_t>(bucket)]; }
  uint64_t ClassCount(uint32_t id) const { return FClasses.Uses(id); }
  uint64_t ProgramCount(uint32_t id) const { return FPrograms.Uses(id); }
  // The host last known for a program (by its routing identity), "" when none.
  std::string_view HostOf(std::string_view identity) const;

  // Records removed for capacity (by count or by text bytes) since the start.
  uint64_t Evicted() const { return FEvicted; }
  size_t DataBytesHeld() const { return FPayloadBytes; }
  uint64_t DataEvicted() const { return FPayloadsEvicted; }
  // Bytes the model uses beside the texts and data themselves: rows, interned strings,
  // arena slack and the data index.
  size_t OverheadBytes() const;
  size_t TextBytes() const { return FTexts.Used(); }

 private:
  struct TPayload {
    uint64_t Seq = 0;
    cloudlog::TBytes Data;
    cloudlog::TBytes MessageData;
  };

  TRow MakeRow(logstore::TReceivedRecord& record);
  void ReleaseRow(const TRow& row);
  void KeepPayload(uint64_t seq, logstore::TReceivedRecord& record);
  void EvictPayloads();
  void RemoveOldest(size_t n);
  void KeepTextBudget();
  uint32_t HostFor(const logstore::TReceivedRecord& record, uint32_t identity);
  const TPayload* FindPayload(uint64_t seq) const;

  const size_t FCapacity;
  const size_t FDataBudget;
  const size_t FTextBudget;
  std::deque<TRow> FRows;
  uint64_t FFirstSeq = 0;
  TTextArena FTexts;
  TStringPool FPrograms, FHosts, FServices, FClasses, FIdentities;
  TStringPool FSourceFiles, FThreadNames;
  std::array<uint64_t, LevelBuckets> FLevelCounts{};
  // The host of each program by identity id: kept once per program, not per record. An
  // entry goes with the last row of its identity.
  std::unordered_map<uint32_t, uint32_t> FHostOfIdentity;
  std::deque<TPayload> FPayloads;  // in rising Seq order
  size_t FPayloadBytes = 0;
  uint64_t FPayloadsEvicted = 0;
  uint64_t FEvicted = 0;
};

}  // namespace vrid
