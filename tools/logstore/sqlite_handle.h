#pragma once
// Owners of SQLite handles for the record store: a connection (TSqlDb) and a prepared
// statement (TSqlStatement), each released by its destructor. Values reach SQL only as
// bound parameters; Exec is for the store's own fixed statements (schema, pragmas,
// transactions). A connection and its statements are used by one thread at a time (the
// library itself is built thread-safe, so different connections may run in parallel).
// Nothing throws: failures return false or the SQLite result code, and the connection
// keeps the last failure's text in Error().
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "korvane/cloudlog/wire_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace logstore {

class TSqlDb {
 public:
  TSqlDb() = default;
  ~TSqlDb();
  TSqlDb(TSqlDb&& other) noexcept;
  TSqlDb& operator=(TSqlDb&& other) noexcept;
  TSqlDb(const TSqlDb&) = delete;
  TSqlDb& operator=(const TSqlDb&) = delete;

  // Opens `path` with SQLite's open flags and a busy timeout (how long a statement waits
  // for another connection's lock); false (and closed) on failure.
  bool Open(const std::string& path, int flags, int busyTimeoutMs = DefaultBusyTimeoutMs);
  static constexpr int DefaultBusyTimeoutMs = 5000;
  void Close();
  bool IsOpen() const { return FDb != nullptr; }
  // Runs fixed SQL (no values in it); false on failure.
  bool Exec(const char* sql);
  // The integer the first column of the first row of fixed SQL gives; `fallback` when none.
  int64_t QueryInt(const char* sql, int64_t fallback);

  // Rows the last INSERT, UPDATE or DELETE changed itself (not through triggers).
  int64_t Changes() const;
  sqlite3* Handle() const { return FDb; }
  // Remembers the connection's message for `rc` (with `context` in front) and returns false.
  bool Fail(int rc, std::string_view context);
  // Remembers `text` itself as the failure (the store's own reasons) and returns false.
  bool Refuse(int rc, std::string text);
  const std::string& Error() const { return FError; }
  int ErrorCode() const { return FErrorCode; }

 private:
  sqlite3* FDb = nullptr;
  std::string FError;
  int FErrorCode = 0;
};

class TSqlStatement {
 public:
  TSqlStatement() = default;
  ~TSqlStatement();
  TSqlStatement(TSqlStatement&& other) noexcept;
  TSqlStatement& operator=(TSqlStatement&& other) noexcept;
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;

  // Prepares `sql` on `db` (`persistent` for statements run many times); false with the
  // reason in db.Error().
  bool Prepare(TSqlDb& db, std::string_view sql, bool persistent = false);
  bool IsPrepared() const { return FStmt != nullptr; }

  // Parameters count from 1. Empty blobs are bound as NULL.
  void BindInt(int index, int64_t value);
  void BindDouble(int index, double value);
  void BindText(int index, std::string_view value);
  void BindBlob(int index, std::span<const uint8_t> value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Ready to run again, with no parameters bound.
  void Reset();

  int64_t Int(int column) const;
  double Double(int column) const;
  std::string Text(int column) const;
  cloudlog::TBytes Blob(int column) const;

 private:
  sqlite3_stmt* FStmt = nullptr;
};

}  // namespace logstore
