#include "record_reader.h"

#include <sqlite3.h>

#include <variant>

#include "sqlite_handle.h"
#include "store_schema.h"

namespace logstore {

namespace {

// Idle connections kept for later queries; more at once are opened and closed.
constexpr size_t PooledConnections = 4;
// The trigram index answers substrings of at least three characters.
constexpr size_t TrigramChars = 3;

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

// A LIKE pattern for "contains": the text's own wildcards escaped with '\'.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

using TParam = std::variant<int64_t, std::string>;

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

TQuerySql BuildQuery(const TRecordQuery& q, bool textIndexed) {
  TQuerySql b;
  b.Sql = std::string("SELECT ") + RecordColumnsSql + " FROM records WHERE 1";
  std::vector<TParam> levels;
  for (int32_t level : q.Levels) levels.emplace_back(int64_t{level});
  b.In("level", false, levels);
  b.In("log_class", true, Params(q.ExcludedClasses));
  b.In("program", true, Params(q.ExcludedPrograms));
  if (q.LogClass) b.Where("log_class = ?", *q.LogClass);
  if (q.Program) b.Where("program = ?", *q.Program);
  if (q.SinceUs) b.Where("received_us >= ?", *q.SinceUs);
  if (q.UntilUs) b.Where("received_us < ?", *q.UntilUs);
  if (q.AfterId > 0) b.Where("id > ?", q.AfterId);
  if (q.BeforeId > 0) b.Where("id < ?", q.BeforeId);
  if (!q.Text.empty()) {
    const bool indexed = textIndexed && Utf8Chars(q.Text) >= TrigramChars;
    if (q.TextInClassToo) {
      b.Where(indexed ? "(log_class LIKE ? ESCAPE '\\' OR id IN (SELECT rowid FROM records_text WHERE records_text MATCH ?))"
                      : "(log_class LIKE ? ESCAPE '\\' OR text LIKE ? ESCAPE '\\')",
              ContainsPattern(q.Text));
      b.Params.emplace_back(indexed ? PhraseOf(q.Text) : ContainsPattern(q.Text));
    } else if (indexed) {
      b.Where("id IN (SELECT rowid FROM records_text WHERE records_text MATCH ?)", PhraseOf(q.Text));
    } else {
      b.Where("text LIKE ? ESCAPE '\\'", ContainsPattern(q.Text));
    }
  }
  b.Sql += q.NewestFirst ? " ORDER BY id DESC" : " ORDER BY id ASC";
  if (q.Limit > 0) {
    b.Sql += " LIMIT ?";
    b.Params.emplace_back(static_cast<int64_t>(q.Limit));
  }
  return b;
}

void BindParams(TSqlStatement& s, const std::vector<TParam>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<int64_t>(&params[i]))
      s.BindInt(index, *n);
    else
      s.BindText(index, std::get<std::string>(params[i]));
  }
}

}  // namespace

TRecordReader::TRecordReader(std::string path) : FPath(std::move(path)) {
  auto db = std::make_unique<TSqlDb>();
  if (!OpenForReading(*db, FPath) || !CheckStore(*db)) {
    FError = db->Error();
    return;
  }
  FTextIndexed = HasTextIndex(*db);
  GiveBack(std::move(db));
}

TRecordReader::~TRecordReader() = default;

std::unique_ptr<TSqlDb> TRecordReader::TakeConnection(std::string& error) const {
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

void TRecordReader::GiveBack(std::unique_ptr<TSqlDb> db) const {
  std::lock_guard lock(FPoolLock);
  if (FPool.size() < PooledConnections) FPool.push_back(std::move(db));
}

TQueryStatus TRecordReader::Query(const TRecordQuery& query,
                                  const std::function<bool(const TStoredRecord&)>& each) const {
  TQueryStatus status;
  if (!Ok()) {
    status.Error = FError;
    return status;
  }
  std::unique_ptr<TSqlDb> db = TakeConnection(status.Error);
  if (!db) return status;
  TQuerySql sql = BuildQuery(query, FTextIndexed);
  {
    TSqlStatement s;
    if (!s.Prepare(*db, sql.Sql)) {
      status.Error = db->Error();
      return status;
    }
    BindParams(s, sql.Params);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      ++status.Rows;
      if (!each(ReadRecord(s))) {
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

std::vector<TStoredRecord> TRecordReader::Fetch(const TRecordQuery& query, TQueryStatus* status) const {
  std::vector<TStoredRecord> out;
  TQueryStatus s = Query(query, [&](const TStoredRecord& r) {
    out.push_back(r);
    return true;
  });
  if (status) *status = std::move(s);
  return out;
}

}  // namespace logstore

