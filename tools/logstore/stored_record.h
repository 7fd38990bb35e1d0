#pragma once
// The records the store keeps and the questions it answers: a received record as the
// broker hands it over (TReceivedRecord), the same with its place in the store
// (TStoredRecord), and a query's filters (TRecordQuery). Plain values that own their
// contents; any thread. Received times are Unix time in microseconds (UTC), record times
// the sender's own time stamp as it came (local days since 1899-12-30).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane/cloudlog/log_records.h"

namespace logstore {

struct TReceivedRecord {
  cloudlog::TLogMessageProtocol Record;
  std::string Service;
  cloudlog::TBytes Identity;  // the sender's routing identity
  std::string Host;           // the sender's host when known, else empty
  int64_t ReceivedUs = 0;     // 0: stamped by the store when handed over
  // Records of the same program missing right before this one, by its sequence number
  // (Record.Sequence; 0 when the sender does not number its records).
  uint64_t LostBefore = 0;
};

// What the store changed in a record to keep it (TStoredRecord::Notes, one bit each); the
// limits are in store_limits.h.
enum TStoreNote : uint32_t {
  NoteTimeReplaced = 1,      // the record's time was no finite number: its received time instead
  NoteTextCut = 2,           // the text was cut at MaxTextBytes, with a mark at the end
  NoteDataCut = 4,           // Data or MessageData was cut at MaxDataBytes
  NoteNameCut = 8,           // a name (program, class, host, ...) was cut at MaxNameBytes
  NoteClientIdReplaced = 16, // the client id was no finite number: 0 instead
  NoteNumberClamped = 32,    // a count past the largest the store keeps (2^63 - 1) was kept as that
};

struct TStoredRecord : TReceivedRecord {
  int64_t Id = 0;      // rises with the order the records were stored in, across writers
  // In a store a team shares (PostgreSQL), the store's number of the broker that took the
  // record (TPgRecordReader::Brokers names it); 0 in a store of one viewer.
  int32_t BrokerId = 0;
  uint32_t Notes = 0;  // TStoreNote bits: 0 when the record is stored as it came
};

// One sending program as the store knows it: (AppName, ProcessId, ClientID) name it; the
// host is the last one seen for it. A broker restarted on a store primes its gap tracker
// with these.
struct TProgramSequence {
  std::string AppName;
  uint32_t ProcessId = 0;
  double ClientID = 0;
  std::string Host;
  uint64_t LastSequence = 0;  // the highest Sequence stored for it (0: the sender numbers none)
  uint64_t Lost = 0;          // the sum of LostBefore over its records
};

// Every filter that is set must hold. A query reads rows one by one in the order asked
// for, up to the limit: it never loads the whole store.
//
// The text search is the one the viewers search with (vrid/record_search.h). A plain text
// that looks in the text (and the class) alone is asked of the store's SQL and its text
// index; a regular expression, or a search that also looks in the decoded data, is run on
// each row as it streams from the engine, and Limit and Offset then count the rows that
// pass it. An invalid pattern ends the query at once with TQueryStatus::Error naming its
// fault and offset.
struct TRecordQuery {
  std::vector<int32_t> Levels;         // any of these; empty: every level
  std::optional<std::string> LogClass;  // this class (exactly, or see ClassIgnoreCase)
  bool ClassIgnoreCase = false;         // LogClass ignores the case of ASCII letters
  std::optional<std::string> Program;   // exactly this application name
  // Contained in the text, ignoring case; empty: any; of any length. Searched through the
  // file's trigram index from three to 256 characters; other texts, and files without the
  // index, are scanned, ignoring the case of ASCII letters only.
  std::string Text;
  bool TextRegex = false;               // Text is a regular expression (caseless, UTF-8)
  bool TextInClassToo = false;          // Text may also be contained in the class name instead
  bool TextInDataToo = false;           // Text may also be contained in the decoded data instead
  std::vector<std::string> ExcludedClasses;   // none of these classes (exact names)
  std::vector<std::string> ExcludedPrograms;  // none of these application names
  std::optional<int64_t> SinceUs;       // received at or after
  std::optional<int64_t> UntilUs;       // received before
  // The record's own time stamp (local days since 1899-12-30): [RecordFrom, RecordUntil).
  std::optional<double> RecordFrom;
  std::optional<double> RecordUntil;
  int64_t AfterId = 0;                  // for paging: only ids above (0: none)
  int64_t BeforeId = 0;                 // only ids below (0: none)
  size_t Limit = 0;                     // 0: no limit
  size_t Offset = 0;                    // with a limit: matches skipped first
  bool NewestFirst = true;
};

// How a query ended: Error is empty when it ran through.
struct TQueryStatus {
  uint64_t Rows = 0;
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

}  // namespace logstore
