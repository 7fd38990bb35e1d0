#include "sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <variant>

#include "korvane/rtl/strutils.h"
#include "store_limits.h"
#include "store_schema.h"

namespace logstore {

namespace {

// Idle connections kept for later queries; more at once are opened and closed.
constexpr size_t PooledConnections = 4;
// The trigram index answers substrings of at least three characters; a long one costs it
// a lookup per trigram (seconds for tens of thousands), more than a scan of the texts.
constexpr size_t TrigramChars = 3;
constexpr size_t MaxTrigramChars = 256;

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// Failures that belong to one record: SQLite undid that statement alone and the
// transaction goes on.
bool IsRecordsOwn(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_MISMATCH ||
         primary == SQLITE_RANGE;
}

bool InTransaction(const TSqlDb& db) { return sqlite3_get_autocommit(db.Handle()) == 0; }

// Opens for reading only. A WAL file needs its shared-memory file, which a read-only
// connection cannot make, so the file is opened writable when it can be and refused any
// change by query_only.
bool OpenForReading(TSqlDb& db, const std::string& path) {
  if (!db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) &&
      !db.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX))
    return false;
  return db.Exec("PRAGMA query_only = 1");
}

size_t Utf8Chars(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A trigram phrase: the text in double quotes, its own quotes doubled.
std::string PhraseOf(const std::string& text) {
  std::string phrase = "\"";
  for (char c : text) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
  return phrase + "\"";
}

using TParam = std::variant<int64_t, double, std::string>;

// The SQL of a query, made of fixed pieces only, and the values for its parameters.
struct TQuerySql {
  std::string Sql;
  std::vector<TParam> Params;

  void Where(const char* condition, TParam value) {
    Sql += " AND ";
    Sql += condition;
    Params.push_back(std::move(value));
  }
  // " AND column [NOT] IN (?, ?, ...)" over the values; nothing for none.
  void In(const char* column, bool negated, const std::vector<TParam>& values) {
    if (values.empty()) return;
    Sql += std::string(" AND ") + column + (negated ? " NOT IN (" : " IN (");
    for (size_t i = 0; i < values.size(); ++i) {
      Sql += i ? ", ?" : "?";
      Params.push_back(values[i]);
    }
    Sql += ")";
  }
};

template <class T>
std::vector<TParam> Params(const std::vector<T>& values) {
  return std::vector<TParam>(values.begin(), values.end());
}

// Text conditions: a substring search by instr() over the folded text, with the text a
// bound value of any length (a LIKE pattern would be limited, and read the text's own
// wildcards), or the trigram index where the file has one.
void WhereText(TQuerySql& b, const TRecordQuery& q, bool textIndexed) {
  const size_t chars = Utf8Chars(q.Text);
  const bool indexed = textIndexed && chars >= TrigramChars && chars <= MaxTrigramChars;
  const std::string folded = rtl::LowerCase(q.Text);
  if (q.TextInClassToo) {
    b.Where(indexed ? "(instr(lower(log_class), ?) > 0 OR id IN (SELECT rowid FROM records_text WHERE records_text MATCH ?))"
                    : "(instr(lower(log_class), ?) > 0 OR instr(lower(text), ?) > 0)",
            folded);
    b.Params.emplace_back(indexed ? PhraseOf(q.Text) : folded);
  } else if (indexed) {
    b.Where("id IN (SELECT rowid FROM records_text WHERE records_text MATCH ?)", PhraseOf(q.Text));
  } else {
    b.Where("instr(lower(text), ?) > 0", folded);
  }
}

TQuerySql BuildQuery(const TRecordQuery& q, bool textIndexed, int64_t layout) {
  TQuerySql b;
  b.Sql = std::string("SELECT ") + RecordColumnsSql(layout) + " FROM records WHERE 1";
  std::vector<TParam> levels;
  for (int32_t level : q.Levels) levels.emplace_back(int64_t{level});
  b.In("level", false, levels);
  b.In("log_class", true, Params(q.ExcludedClasses));
  b.In("program", true, Params(q.ExcludedPrograms));
  // lower() folds ASCII letters alone, as rtl::LowerCase does.
  if (q.LogClass) b.Where(q.ClassIgnoreCase ? "lower(log_class) = ?" : "log_class = ?",
                          q.ClassIgnoreCase ? rtl::LowerCase(*q.LogClass) : *q.LogClass);
  if (q.Program) b.Where("program = ?", *q.Program);
  if (q.SinceUs) b.Where("received_us >= ?", *q.SinceUs);
  if (q.UntilUs) b.Where("received_us < ?", *q.UntilUs);
  if (q.RecordFrom) b.Where("record_time >= ?", *q.RecordFrom);
  if (q.RecordUntil) b.Where("record_time < ?", *q.RecordUntil);
  if (q.AfterId > 0) b.Where("id > ?", q.AfterId);
  if (q.BeforeId > 0) b.Where("id < ?", q.BeforeId);
  if (!q.Text.empty()) WhereText(b, q, textIndexed);
  b.Sql += q.NewestFirst ? " ORDER BY id DESC" : " ORDER BY id ASC";
  if (q.Limit > 0) {
    b.Sql += " LIMIT ?";
    b.Params.emplace_back(static_cast<int64_t>(std::min<size_t>(q.Limit, INT64_MAX)));
    if (q.Offset > 0) {
      b.Sql += " OFFSET ?";
      b.Params.emplace_back(static_cast<int64_t>(std::min<size_t>(q.Offset, INT64_MAX)));
    }
  }
  return b;
}

void BindParams(TSqlStatement& s, const std::vector<TParam>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<int64_t>(&params[i]))
      s.BindInt(index, *n);
    else if (const auto* d = std::get_if<double>(&params[i]))
      s.BindDouble(index, *d);
    else
      s.BindText(index, std::get<std::string>(params[i]));
  }
}

// One program's news in a batch, keyed by its identity as stored.
using TProgramKey = std::tuple<std::string_view, uint32_t, double>;
struct TProgramNews {
  std::string_view Host;
  int64_t LastSequence = 0;
  int64_t Lost = 0;
};

}  // namespace

// --- writer -------------------------------------------------------------------------------

bool TSqliteStoreWriter::Open(const std::string& path, const TStoreOptions& options) {
  const auto busyMs = std::clamp<int64_t>(options.BusyTimeout.count(), 0, INT32_MAX);
  return FDb.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, static_cast<int>(busyMs)) &&
         PrepareStore(FDb, options.TextIndex) && FDb.Exec("PRAGMA journal_mode = WAL") &&
         FDb.Exec("PRAGMA synchronous = NORMAL") && LimitSize(options.MaxFileBytes) &&
         FInsert.Prepare(FDb, InsertRecordSql, true) && FFirstId.Prepare(FDb, "SELECT min(id) FROM records", true) &&
         FLastId.Prepare(FDb, LastIssuedIdSql, true) &&
         FRemoveUpTo.Prepare(FDb, "DELETE FROM records WHERE id <= ?1", true) &&
         FRemoveOlderThan.Prepare(FDb,
                                  "DELETE FROM records WHERE id IN (SELECT id FROM records WHERE received_us < ?1"
                                  " ORDER BY received_us LIMIT ?2)",
                                  true) &&
         FSaveIssuedId.Prepare(FDb, SaveIssuedIdSql, true) && FSaveProgram.Prepare(FDb, SaveProgramSql, true);
}

bool TSqliteStoreWriter::LimitSize(uint64_t maxBytes) {
  if (maxBytes == 0) return true;
  int64_t pageSize = FDb.QueryInt("PRAGMA page_size", 4096);
  // Pragmas take no parameters: the number is the store's own.
  std::string sql = "PRAGMA max_page_count = " +
                    std::to_string(std::max<uint64_t>(1, maxBytes / static_cast<uint64_t>(pageSize)));
  return FDb.Exec(sql.c_str());
}

// The id a one-value query gives, 0 on an empty table; false on failure.
bool TSqliteStoreWriter::IdOf(TSqlStatement& s, int64_t& id) {
  int rc = s.Step();
  id = rc == SQLITE_ROW ? s.Int(0) : 0;
  s.Reset();
  return rc == SQLITE_ROW || rc == SQLITE_DONE || FDb.Fail(rc, "");
}

// Runs a prepared change with its parameters bound; the rows it changed, or -1.
int64_t TSqliteStoreWriter::Run(TSqlStatement& s) {
  int rc = s.Step();
  s.Reset();
  if (rc != SQLITE_DONE) {
    FDb.Fail(rc, "");
    return -1;
  }
  return FDb.Changes();
}

// Ends the open transaction without keeping anything; the result says why.
void TSqliteStoreWriter::Abandon(TBatchResult& result) {
  result.Busy = IsBusy(FDb.ErrorCode());
  result.Error = result.Busy ? std::string() : FDb.Error();
  result.Written = result.Amended = result.Refused = 0;
  result.RefusedWhy.clear();
  if (InTransaction(FDb)) {
    // A failed COMMIT may have ended the transaction already; the reason is kept above.
    std::string why = FDb.Error();
    int code = FDb.ErrorCode();
    FDb.Exec("ROLLBACK");
    FDb.Refuse(code, why);
  }
}

TBatchResult TSqliteStoreWriter::Write(std::span<const TReceivedRecord> batch) {
  TBatchResult result;
  int64_t id = 0;
  if (!FDb.Exec("BEGIN IMMEDIATE") || !IdOf(FLastId, id)) {
    Abandon(result);
    return result;
  }
  std::vector<uint8_t> stored(batch.size(), 0);  // which records the transaction holds
  for (size_t i = 0; i < batch.size(); ++i) {
    TBoundNames names;
    const uint32_t notes = BindRecord(FInsert, batch[i], id + 1, FScratch, names);
    const int rc = FInsert.Step();
    FInsert.Reset();
    if (rc == SQLITE_DONE) {
      ++id;
      stored[i] = 1;
      ++result.Written;
      result.Amended += notes != 0;
      continue;
    }
    FDb.Fail(rc, "");
    if (!IsRecordsOwn(rc) || !InTransaction(FDb)) {
      Abandon(result);
      return result;
    }
    if (result.Refused++ == 0) result.RefusedWhy = FDb.Error();
  }
  FSaveIssuedId.BindInt(1, id);
  if (Run(FSaveIssuedId) < 0 || !SavePrograms(batch, stored) || !FDb.Exec("COMMIT")) Abandon(result);
  return result;
}

// One row per program of the batch: its highest sequence number and the losses before it.
bool TSqliteStoreWriter::SavePrograms(std::span<const TReceivedRecord> batch, const std::vector<uint8_t>& stored) {
  std::map<TProgramKey, TProgramNews> news;
  TProgramNews* last = nullptr;  // records of one program mostly come in runs
  TProgramKey lastKey;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (!stored[i]) continue;
    const TReceivedRecord& r = batch[i];
    uint32_t notes = 0;
    const TProgramKey key{StoredName(r.Record.AppName, notes), r.Record.ProcessId, StoredClientId(r.Record.ClientID, notes)};
    if (!last || key != lastKey) {
      last = &news[key];
      lastKey = key;
    }
    TProgramNews& n = *last;
    if (!r.Host.empty()) n.Host = StoredName(r.Host, notes);
    n.LastSequence = std::max(n.LastSequence, StoredCount(r.Record.Sequence, notes));
    const int64_t lost = StoredCount(r.LostBefore, notes);
    n.Lost = lost > INT64_MAX - n.Lost ? INT64_MAX : n.Lost + lost;
  }
  for (const auto& [key, n] : news) {
    FSaveProgram.BindText(1, std::get<0>(key));
    FSaveProgram.BindInt(2, std::get<1>(key));
    FSaveProgram.BindDouble(3, std::get<2>(key));
    FSaveProgram.BindText(4, n.Host);
    FSaveProgram.BindInt(5, n.LastSequence);
    FSaveProgram.BindInt(6, n.Lost);
    if (Run(FSaveProgram) < 0) return false;
  }
  return true;
}

TRetentionResult TSqliteStoreWriter::RemoveOld(const TRetentionStep& step) {
  TRetentionResult result;
  const auto batch = static_cast<int64_t>(std::min<size_t>(std::max<size_t>(step.Batch, 1), INT64_MAX));
  bool ok = true;
  if (step.MaxRecords > 0 && step.MaxRecords < static_cast<uint64_t>(INT64_MAX)) {
    // Ids only grow, so at most MaxRecords records have an id above last - MaxRecords
    // (fewer where age retention left gaps). Both ids are at least 0: no overflow.
    int64_t first = 0, last = 0;
    ok = IdOf(FFirstId, first) && IdOf(FLastId, last);
    const int64_t cutoff = last - static_cast<int64_t>(step.MaxRecords);
    if (ok && first > 0 && cutoff >= first) {
      FRemoveUpTo.BindInt(1, cutoff - first >= batch ? first + batch - 1 : cutoff);
      int64_t n = Run(FRemoveUpTo);
      ok = n >= 0;
      result.Removed += static_cast<uint64_t>(std::max<int64_t>(n, 0));
      result.More = cutoff - first >= batch;
    }
  }
  if (ok && step.ReceivedBeforeUs) {
    FRemoveOlderThan.BindInt(1, *step.ReceivedBeforeUs);
    FRemoveOlderThan.BindInt(2, batch);
    int64_t n = Run(FRemoveOlderThan);
    ok = n >= 0;
    result.Removed += static_cast<uint64_t>(std::max<int64_t>(n, 0));
    result.More = result.More || n == batch;
  }
  if (!ok) {
    result.More = false;
    result.Busy = IsBusy(FDb.ErrorCode());
    if (!result.Busy) result.Error = FDb.Error();
  }
  return result;
}

// --- source -------------------------------------------------------------------------------

bool TSqliteRecordSource::Open(const std::string& path) {
  FPath = path;
  auto db = std::make_unique<TSqlDb>();
  if (!OpenForReading(*db, FPath) || !CheckStore(*db, FLayout)) {
    FError = db->Error();
    return false;
  }
  FTextIndexed = HasTextIndex(*db);
  GiveBack(std::move(db));
  return true;
}

std::unique_ptr<TSqlDb> TSqliteRecordSource::TakeConnection(std::string& error) const {
  {
    std::lock_guard lock(FPoolLock);
    if (!FPool.empty()) {
      auto db = std::move(FPool.back());
      FPool.pop_back();
      return db;
    }
  }
  auto db = std::make_unique<TSqlDb>();
  if (OpenForReading(*db, FPath)) return db;
  error = db->Error();
  return nullptr;
}

void TSqliteRecordSource::GiveBack(std::unique_ptr<TSqlDb> db) const {
  std::lock_guard lock(FPoolLock);
  if (FPool.size() < PooledConnections) FPool.push_back(std::move(db));
}

template <class TBind, class TEach>
TQueryStatus TSqliteRecordSource::RunOnPooled(const std::string& sql, TBind bind, TEach each) const {
  TQueryStatus status;
  std::unique_ptr<TSqlDb> db = TakeConnection(status.Error);
  if (!db) return status;
  {
    TSqlStatement s;
    if (!s.Prepare(*db, sql)) {
      status.Error = db->Error();
      return status;
    }
    bind(s);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      ++status.Rows;
      if (!each(s)) {
        rc = SQLITE_DONE;
        break;
      }
    }
    if (rc != SQLITE_DONE) {
      db->Fail(rc, "");
      status.Error = db->Error();
      return status;  // a connection that failed is not kept
    }
  }
  GiveBack(std::move(db));
  return status;
}

TQueryStatus TSqliteRecordSource::Query(const TRecordQuery& query,
                                        const std::function<bool(const TStoredRecord&)>& each) const {
  if (SearchedByRow(query)) return SearchRows(*this, query, each);
  const TQuerySql sql = BuildQuery(query, FTextIndexed, FLayout);
  return RunOnPooled(
      sql.Sql, [&](TSqlStatement& s) { BindParams(s, sql.Params); },
      [&](const TSqlStatement& row) { return each(ReadRecord(row)); });
}

TQueryStatus TSqliteRecordSource::LastSequences(std::vector<TProgramSequence>& out) const {
  out.clear();
  return RunOnPooled(
      ProgramSequencesSql(FLayout), [](TSqlStatement&) {},
      [&](const TSqlStatement& row) {
        out.push_back({row.Text(0), static_cast<uint32_t>(row.Int(1)), row.Double(2), row.Text(3),
                       static_cast<uint64_t>(row.Int(4)), static_cast<uint64_t>(row.Int(5))});
        return true;
      });
}

}  // namespace logstore
