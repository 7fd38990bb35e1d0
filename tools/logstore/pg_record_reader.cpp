/*
 * Reads records back from PostgreSQL in two ways: queries that many threads may run at once, and a
 * background thread that keeps handing over new rows. A record query goes from BuildQuery's text
 * and parameters to a connection from TakeConnection, then row by row through a cursor to the
 * caller; GiveBack gets the connection only when its work succeeded. The follower's Run loops over
 * connecting, FetchNew, FetchGaps and Wait, with FLastId and FGaps carrying its position across
 * rounds and reconnects. Both sides connect through OpenChecked, so neither works on another table
 * layout.
 */
#include "pg_record_reader.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "korvane/rtl/strutils.h"
#include "pg_connection.h"
#include "pg_schema.h"
#include "store_time.h"

namespace logstore {

namespace {

// Limits the idle connections kept, not those in use: five queries at once open five, and the
// fifth one given back is destroyed.
constexpr size_t PooledConnections = 4;
// The cursor name must match the one declared in TPgRecordReader::Query.
constexpr const char* FetchSql = "FETCH 500 FROM korvane_query";

// The class with ASCII letters folded to lower case, and no other letter: as the file
// store's lower() folds (lower() here would fold every letter the database's locale knows).
constexpr const char* FoldedClassSql =
    "translate(log_class, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') = ";

// A LIKE pattern for "contains": the text's own wildcards and escapes taken literally.
std::string ContainsPattern(const std::string& text) {
  // Backslash is LIKE's default escape character, so the text 50%_a becomes %50\%\_a%.
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// The SQL of a query, made of fixed pieces and numbered parameters, and their values.
struct TPgQuerySql {
  std::string Sql;
  TPgParams Params;
  std::string Refused;  // why the query cannot be asked; "" when it can

  // The placeholder for the value added next, so it must be read before Params.Add: with two
  // values held it gives $3.
  std::string Next() { return "$" + std::to_string(Params.Count() + 1); }
  // A refused value still gets its clause and parameter, which keeps the numbering whole; Query
  // checks Refused before it takes a connection.
  void Where(const std::string& before, std::string value, const std::string& after = "") {
    // libpq takes parameters as C strings: a NUL would cut the value short unseen.
    if (value.find('\0') != std::string::npos) Refused = "query text holds a NUL character";
    Sql += " AND " + before + Next() + after;
    Params.Add(std::move(value));
  }
  void Where(const std::string& before, int64_t value) { Where(before, std::to_string(value)); }
  // A double as the shortest text that reads back as the same number.
  void Where(const std::string& before, double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    Where(before, std::string(text, end));
  }
  // " AND [NOT] column = ANY($n)" over the values as one array parameter; nothing for none.
  template <class T>
  void In(const char* column, bool negated, const std::vector<T>& values) {
    // An empty list means no filter; = ANY over an empty array would match no row at all.
    if (values.empty()) return;
    std::string array = "{";
    for (const T& v : values) {
      if (array.size() > 1) array += ',';
      if constexpr (std::is_same_v<T, std::string>) {
        array += '"';
        // Quoting keeps commas and braces inside an element, and only quotes and backslashes need
        // escaping there: the values a"b and c become {"a\"b","c"}.
        for (char c : v) array += c == '"' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
        array += '"';
      } else {
        array += std::to_string(v);
      }
    }
    Where(std::string(negated ? "NOT " : "") + column + " = ANY(", array + "}", ")");
  }
};

TPgQuerySql BuildQuery(const TRecordQuery& q) {
  TPgQuerySql b;
  // WHERE true lets each condition start with AND, whichever of them comes first.
  b.Sql = std::string("SELECT ") + PgRecordColumnsSql + " FROM korvane_records WHERE true";
  b.In("level", false, q.Levels);
  b.In("log_class", true, q.ExcludedClasses);
  b.In("program", true, q.ExcludedPrograms);
  if (q.LogClass) {
    if (q.ClassIgnoreCase) b.Where(FoldedClassSql, rtl::LowerCase(*q.LogClass));
    else b.Where("log_class = ", *q.LogClass);
  }
  if (q.Program) b.Where("program = ", *q.Program);
  // Time ranges are half-open, so a row exactly at the end of one range belongs to the next and
  // adjoining ranges share none.
  if (q.SinceUs) b.Where("received_us >= ", *q.SinceUs);
  if (q.UntilUs) b.Where("received_us < ", *q.UntilUs);
  if (q.RecordFrom) b.Where("record_time >= ", *q.RecordFrom);
  if (q.RecordUntil) b.Where("record_time < ", *q.RecordUntil);
  // Both id bounds are exclusive, and 0 or less means no bound.
  if (q.AfterId > 0) b.Where("id > ", q.AfterId);
  if (q.BeforeId > 0) b.Where("id < ", q.BeforeId);
  if (!q.Text.empty()) {
    // Taken before Where adds the pattern, so both columns use the same parameter: (text ILIKE $3
    // OR log_class ILIKE $3).
    const std::string n = b.Next();
    b.Where(q.TextInClassToo ? "(text ILIKE " : "text ILIKE ", ContainsPattern(q.Text),
            q.TextInClassToo ? " OR log_class ILIKE " + n + ")" : "");
  }
  b.Sql += q.NewestFirst ? " ORDER BY id DESC" : " ORDER BY id ASC";
  if (q.Limit > 0) {
    b.Sql += " LIMIT " + b.Next();
    // Clamped first, because a size_t above INT64_MAX would turn negative in the cast.
    b.Params.Add(static_cast<int64_t>(std::min<size_t>(q.Limit, INT64_MAX)));
    // An offset takes effect only together with a limit.
    if (q.Offset > 0) {
      b.Sql += " OFFSET " + b.Next();
      b.Params.Add(static_cast<int64_t>(std::min<size_t>(q.Offset, INT64_MAX)));
    }
  }
  return b;
}

// Opens a connection to a database of this program's layout.
bool OpenChecked(TPgConnection& db, const std::string& uri) {
  if (!db.Connect(uri)) return false;
  // A database without this table fails here and is reported differently from a store with another
  // layout number. Either way the reason stays in db.Error(), which the callers read.
  TPgResult v = db.Query("SELECT version FROM korvane_schema");
  if (!v.Ok()) return db.Fail("not a Korvane record store: " + db.Error());
  if (v.Rows() != 1 || v.Value(0, 0) != std::to_string(PgLayoutVersion))
    return db.Fail("record store layout " + std::string(v.Rows() ? v.Value(0, 0) : "none") + " is not " +
                   std::to_string(PgLayoutVersion));
  return true;
}

}  // namespace

// --- reader ----------------------------------------------------------------------------

TPgRecordReader::TPgRecordReader(std::string uri) : FUri(std::move(uri)) {
  if (!IsPgUri(FUri)) FError = "not a PostgreSQL connection URI: " + MaskedUri(FUri);
}

TPgRecordReader::~TPgRecordReader() = default;

// Returns null with `error` set when no usable connection can be had. The most recently returned
// connection is tried first, and pooled ones no longer connected are dropped on the way.
std::unique_ptr<TPgConnection> TPgRecordReader::TakeConnection(std::string& error) const {
  {
    std::lock_guard lock(FPoolLock);
    while (!FPool.empty()) {
      auto db = std::move(FPool.back());
      FPool.pop_back();
      if (db->Connected()) return db;
    }
  }
  // The lock is already released here, so a slow connect does not hold up other threads' queries.
  auto db = std::make_unique<TPgConnection>();
  if (OpenChecked(*db, FUri)) return db;
  error = db->Error();
  return nullptr;
}

void TPgRecordReader::GiveBack(std::unique_ptr<TPgConnection> db) const {
  std::lock_guard lock(FPoolLock);
  if (FPool.size() < PooledConnections) FPool.push_back(std::move(db));
}

TQueryStatus TPgRecordReader::Query(const TRecordQuery& query,
                                    const std::function<bool(const TStoredRecord&)>& each) const {
  TQueryStatus status;
  if (!Ok()) {
    status.Error = FError;
    return status;
  }
  // These queries go to SearchRows along with this reader, before any SQL is built or connection
  // taken here.
  if (SearchedByRow(query)) return SearchRows(*this, query, each);
  TPgQuerySql sql = BuildQuery(query);
  if (!sql.Refused.empty()) {
    status.Error = sql.Refused;
    return status;
  }
  std::unique_ptr<TPgConnection> db = TakeConnection(status.Error);
  if (!db) return status;
  const std::string declare = "DECLARE korvane_query BINARY NO SCROLL CURSOR FOR " + sql.Sql;
  // A cursor declared without HOLD lives only inside a transaction, so BEGIN has to come first.
  bool ok = db->Exec("BEGIN READ ONLY") && db->Query(declare.c_str(), sql.Params).Ok();
  // Runs until a fetch comes back empty, so 1200 rows take fetches of 500, 500, 200 and 0.
  for (bool more = ok; more;) {
    TPgResult rows = db->Query(FetchSql, {}, true);
    ok = rows.Ok();
    more = ok && rows.Rows() > 0;
    for (int i = 0; more && i < rows.Rows(); ++i) {
      // Counted before the call, so the row at which `each` returns false is included. Stopping
      // that way leaves `ok` true and the status without an error.
      ++status.Rows;
      more = each(ReadPgRecord(rows, i));
    }
  }
  // Copied before ROLLBACK runs on the same connection.
  if (!ok) status.Error = db->Error();
  // Ends the transaction (and the cursor with it) whatever happened; a connection in
  // trouble is not kept.
  if (db->Exec("ROLLBACK") && ok) GiveBack(std::move(db));
  return status;
}

TQueryStatus TPgRecordReader::Small(const char* sql, const TPgParams& params,
                                    const std::function<void(const TPgResult&)>& take) const {
  TQueryStatus status;
  if (!Ok()) {
    status.Error = FError;
    return status;
  }
  std::unique_ptr<TPgConnection> db = TakeConnection(status.Error);
  if (!db) return status;
  // Unlike Query, this uses no cursor: the whole result is held in memory, which suits only small
  // answers. A failure returns early and the connection is destroyed instead of pooled.
  TPgResult rows = db->Query(sql, params);
  if (!rows.Ok()) {
    status.Error = db->Error();
    return status;
  }
  status.Rows = static_cast<uint64_t>(rows.Rows());
  take(rows);
  GiveBack(std::move(db));
  return status;
}

// The host is that of the group's highest id. The sum of losses is capped at the largest bigint so
// that the cast back cannot overflow. Rows are appended to `out`, which is not cleared first.
TQueryStatus TPgRecordReader::LastSequences(std::vector<TProgramSequence>& out) const {
  // Sequences and losses are kept as the bits of unsigned numbers: below 2^63 (the store
  // clamps there) they order and add as bigints do.
  const char* sql =
      "SELECT program, process_id, client_id, (array_agg(host ORDER BY id DESC))[1], max(sequence),"
      " least(sum(lost_before), 9223372036854775807)::bigint"
      " FROM korvane_records WHERE received_us >= $1 GROUP BY program, process_id, client_id";
  return Small(sql, TPgParams().Add(NowUs() - PgLastSequencesWindowUs), [&](const TPgResult& rows) {
    for (int i = 0; i < rows.Rows(); ++i) {
      TProgramSequence p;
      p.AppName = rows.Value(i, 0);
      // Parsed as 64 bits and then narrowed, since an id such as 3000000000 does not fit an int.
      p.ProcessId = static_cast<uint32_t>(std::stoll(std::string(rows.Value(i, 1))));
      // Not stod: the process's locale (a GUI sets it) may want a decimal comma.
      const std::string_view id = rows.Value(i, 2);
      std::from_chars(id.data(), id.data() + id.size(), p.ClientID);
      p.Host = rows.Value(i, 3);
      // A negative number would turn into a huge unsigned one, so it is raised to 0 first.
      p.LastSequence = static_cast<uint64_t>(std::max<int64_t>(std::stoll(std::string(rows.Value(i, 4))), 0));
      p.Lost = static_cast<uint64_t>(std::max<int64_t>(std::stoll(std::string(rows.Value(i, 5))), 0));
      out.push_back(std::move(p));
    }
  });
}

TQueryStatus TPgRecordReader::Brokers(std::vector<TPgBroker>& out) const {
  return Small("SELECT id, host, endpoint FROM korvane_brokers ORDER BY id", {}, [&](const TPgResult& rows) {
    for (int i = 0; i < rows.Rows(); ++i)
      out.push_back({static_cast<int32_t>(std::stoll(std::string(rows.Value(i, 0)))), std::string(rows.Value(i, 1)),
                     std::string(rows.Value(i, 2))});
  });
}

std::vector<TStoredRecord> TPgRecordReader::Fetch(const TRecordQuery& query, TQueryStatus* status) const {
  return FetchRecords(*this, query, status);
}

// --- follower --------------------------------------------------------------------------

TPgFollower::TPgFollower(std::string uri, int64_t afterId, TRecordsHandler onRecords, TStatusHandler onStatus,
                         TPgFollowOptions options)
    : FUri(std::move(uri)),
      FName(MaskedUri(FUri)),
      FOnRecords(std::move(onRecords)),
      FOnStatus(std::move(onStatus)),
      FOptions(options),
      FDb(std::make_unique<TPgConnection>()),
      FLastId(std::max<int64_t>(afterId, 0)),
      FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the constructor's body, when every member Run uses is initialised. The handlers may
  // be called before the constructor returns.
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "pg-follow");
    Run();
  });
}

TPgFollower::~TPgFollower() {
  // Set before the wake-up, so the woken thread sees it. The eventfd is never read and stays
  // readable, so a write that comes before the poll still ends it at once.
  FStop = true;
  const uint64_t one = 1;
  if (FWakeFd >= 0) (void)!::write(FWakeFd, &one, sizeof one);
  // Waits for a running query or handler to end, so the follower must not be destroyed from its
  // own handlers. The descriptor is closed afterwards, when nothing polls it any more.
  FThread.join();
  if (FWakeFd >= 0) ::close(FWakeFd);
}

void TPgFollower::Report(bool failing, const std::string& text) {
  // Kept even without a handler: callers test it to report an outage once and the recovery once.
  FFailing = failing;
  if (FOnStatus) FOnStatus(TStoreEvent{failing, text});
}

// LISTEN goes out before Run's first fetch, so a commit that the fetch just misses still sends a
// notice.
bool TPgFollower::Connect() {
  if (OpenChecked(*FDb, FUri)) {
    // A read replica takes no LISTEN: there the follower asks every Idle interval instead.
    FDb->Exec("LISTEN korvane_records");
    if (FFailing) Report(false, "record follower " + FName + ": following again");
    return true;
  }
  if (!FFailing) Report(true, "record follower " + FName + ": " + FDb->Error());
  // A failed layout check leaves the connection open; closing it makes Run come back here instead
  // of fetching.
  FDb->Close();
  return false;
}

void TPgFollower::Run() {
  auto delay = std::chrono::milliseconds(100);
  while (!FStop) {
    if (!FDb->Connected() && !Connect()) {
      if (!Wait(delay)) return;
      // With the default RetryMax the waits are 100, 200, 400, 800, 1600, 3200 and then 5000 ms.
      delay = std::min(delay * 2, FOptions.RetryMax);
      continue;
    }
    delay = std::chrono::milliseconds(100);
    // FetchNew goes first because it notes the holes FetchGaps asks for, so a row committed
    // between the two queries is found in the same round.
    if (!FetchNew() || !FetchGaps()) {
      if (!FFailing) Report(true, "record follower " + FName + ": " + FDb->Error());
      // FLastId and FGaps outlive the connection, so the next one continues where this one
      // stopped.
      FDb->Close();
      continue;
    }
    // Holes are asked for again soon; otherwise a notice (or the idle timeout) wakes us.
    if (!Wait(FGaps.empty() ? FOptions.Idle : std::chrono::milliseconds(100))) return;
  }
}

bool TPgFollower::FetchNew() {
  const std::string sql = std::string("SELECT ") + PgRecordColumnsSql +
                          " FROM korvane_records WHERE id > $1 ORDER BY id LIMIT $2";
  for (;;) {
    TPgParams params;
    // At least 1, since LIMIT 0 would never return a row.
    params.Add(FLastId.load()).Add(static_cast<int64_t>(std::max<size_t>(FOptions.MaxRows, 1)));
    TPgResult rows = FDb->Query(sql.c_str(), params, true);
    if (!rows.Ok()) return false;
    std::vector<TStoredRecord> records;
    records.reserve(static_cast<size_t>(rows.Rows()));
    for (int i = 0; i < rows.Rows(); ++i) records.push_back(ReadPgRecord(rows, i));
    if (records.empty()) return true;
    // Must run before FLastId moves on, as it measures the first hole from the old value.
    NoteGaps(records);
    // The rows come in id order, so the last has the highest id. LastId() already covers this
    // batch while the handler runs.
    FLastId = records.back().Id;
    // A full batch suggests more rows are waiting, a short one ends the round: at 2000 rows each,
    // 4500 take three queries.
    const bool full = records.size() >= FOptions.MaxRows;
    Deliver(std::move(records));
    if (!full || FStop) return true;
  }
}

void TPgFollower::NoteGaps(const std::vector<TStoredRecord>& records) {
  const auto now = std::chrono::steady_clock::now();
  int64_t last = FLastId.load();
  // With 10 as the last id, records 11 and 14 leave one hole, 12 to 13.
  for (const TStoredRecord& r : records) {
    // Ids before the first one ever handed over are not waited for.
    if (r.Id > last + 1 && last > 0) FGaps.push_back({last + 1, r.Id - 1, now});
    last = r.Id;
  }
  if (FGaps.size() > FOptions.MaxGaps) FGaps.erase(FGaps.begin(), FGaps.end() - static_cast<ptrdiff_t>(FOptions.MaxGaps));
}

bool TPgFollower::FetchGaps() {
  const auto now = std::chrono::steady_clock::now();
  // Ids still missing after GapWait are given up, since a rolled-back insert leaves a hole that
  // never fills.
  std::erase_if(FGaps, [&](const TGap& g) { return now - g.Seen > FOptions.GapWait; });
  if (FGaps.empty()) return true;
  // Two parallel arrays that unnest pairs by position: holes 12-13 and 16-20 become {12,16} and
  // {13,20}. Holes never overlap, so a row joins at most one.
  std::string from = "{", to = "{";
  for (const TGap& g : FGaps) {
    from += (from.size() > 1 ? "," : "") + std::to_string(g.From);
    to += (to.size() > 1 ? "," : "") + std::to_string(g.To);
  }
  const std::string sql = std::string("SELECT ") + PgRecordColumnsSql +
                          " FROM korvane_records JOIN unnest($1::bigint[], $2::bigint[]) AS gap(lo, hi)"
                          " ON id BETWEEN gap.lo AND gap.hi ORDER BY id";
  TPgResult rows = FDb->Query(sql.c_str(), TPgParams().Add(from + "}").Add(to + "}"), true);
  if (!rows.Ok()) return false;
  std::vector<TStoredRecord> found;
  for (int i = 0; i < rows.Rows(); ++i) found.push_back(ReadPgRecord(rows, i));
  if (found.empty()) return true;
  // Done before Deliver moves the records away, and it keeps these ids from being asked for again.
  CloseGaps(found);
  Deliver(std::move(found));
  return true;
}

// Takes the ids found out of the holes, splitting a hole around each.
void TPgFollower::CloseGaps(const std::vector<TStoredRecord>& found) {
  // Needs `found` in ascending id order, as the query sorts it. A hole of 12-20 with 14 and 15
  // found becomes 12-13 and 16-20. Both parts keep the old Seen, so splitting does not extend the
  // wait.
  std::vector<TGap> left;
  for (const TGap& g : FGaps) {
    int64_t from = g.From;
    for (const TStoredRecord& r : found) {
      if (r.Id < from || r.Id > g.To) continue;
      if (r.Id > from) left.push_back({from, r.Id - 1, g.Seen});
      from = r.Id + 1;
    }
    if (from <= g.To) left.push_back({from, g.To, g.Seen});
  }
  FGaps.swap(left);
  // Splitting can raise the count past MaxGaps, so the oldest are cut off here as well.
  if (FGaps.size() > FOptions.MaxGaps) FGaps.erase(FGaps.begin(), FGaps.end() - static_cast<ptrdiff_t>(FOptions.MaxGaps));
}

void TPgFollower::Deliver(std::vector<TStoredRecord>&& records) {
  if (FOnRecords) FOnRecords(std::move(records));
}

bool TPgFollower::Wait(std::chrono::milliseconds timeout) {
  if (FStop) return false;
  // poll ignores a negative descriptor, so the same wait serves as the retry delay while there is
  // no connection.
  pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {FDb->Connected() ? PQsocket(FDb->Handle()) : -1, POLLIN, 0}};
  ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (FStop) return false;
  if (FDb->Connected()) {
    // Reads the socket empty, or the next poll would return at once. What a notice says does not
    // matter: after a notice or a timeout alike, Run asks for new ids.
    PQconsumeInput(FDb->Handle());
    while (PGnotify* n = PQnotifies(FDb->Handle())) PQfreemem(n);
  }
  return true;
}

}  // namespace logstore
