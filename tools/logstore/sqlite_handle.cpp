/*
 * Wraps a SQLite connection and its prepared statements as move-only owners of their handles. The
 * connection holds the last error: opening, Exec and Prepare record a failure there and return
 * false, while Step returns SQLite's raw code, which the caller passes to Fail. A statement is
 * prepared, bound, stepped and read, then Reset before its next run.
 */
#include "sqlite_handle.h"

#include <sqlite3.h>

#include <utility>

namespace logstore {

TSqlDb::~TSqlDb() { Close(); }

TSqlDb::TSqlDb(TSqlDb&& other) noexcept
    : FDb(std::exchange(other.FDb, nullptr)), FError(std::move(other.FError)), FErrorCode(other.FErrorCode) {}

TSqlDb& TSqlDb::operator=(TSqlDb&& other) noexcept {
  if (this != &other) {
    Close();
    FDb = std::exchange(other.FDb, nullptr);
    FError = std::move(other.FError);
    FErrorCode = other.FErrorCode;
  }
  return *this;
}

bool TSqlDb::Open(const std::string& path, int flags, int busyTimeoutMs) {
  Close();
  int rc = sqlite3_open_v2(path.c_str(), &FDb, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, so the message is read from it
    // before Close releases it.
    Fail(rc, "cannot open " + path);
    Close();
    return false;
  }
  sqlite3_extended_result_codes(FDb, 1);
  sqlite3_busy_timeout(FDb, busyTimeoutMs);
  return true;
}

void TSqlDb::Close() {
  // close_v2 puts off the real close while statements are still unfinalized, so a statement may
  // outlive this object.
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
}

bool TSqlDb::Exec(const char* sql) {
  int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK || Fail(rc, "");
}

// The fallback stands for both no row and a failure; only the failure changes the recorded error.
// A NULL value reads as 0, not as the fallback.
int64_t TSqlDb::QueryInt(const char* sql, int64_t fallback) {
  TSqlStatement s;
  if (!s.Prepare(*this, sql)) return fallback;
  int rc = s.Step();
  if (rc == SQLITE_ROW) return s.Int(0);
  if (rc != SQLITE_DONE) Fail(rc, "");
  return fallback;
}

int64_t TSqlDb::Changes() const { return sqlite3_changes64(FDb); }

// sqlite3_errmsg describes the connection's latest call, so call this before using the connection
// again. The code may be an extended one: 517 is a kind of SQLITE_BUSY, as 517 & 0xFF = 5.
bool TSqlDb::Fail(int rc, std::string_view context) {
  FErrorCode = rc;
  std::string message = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
  FError = context.empty() ? message : std::string(context) + ": " + message;
  return false;
}

// Records a reason without asking SQLite, so a caller can restore an earlier error after a
// ROLLBACK.
bool TSqlDb::Refuse(int rc, std::string text) {
  FErrorCode = rc;
  FError = std::move(text);
  return false;
}

TSqlStatement::~TSqlStatement() { sqlite3_finalize(FStmt); }

TSqlStatement::TSqlStatement(TSqlStatement&& other) noexcept : FStmt(std::exchange(other.FStmt, nullptr)) {}

TSqlStatement& TSqlStatement::operator=(TSqlStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(FStmt);
    FStmt = std::exchange(other.FStmt, nullptr);
  }
  return *this;
}

bool TSqlStatement::Prepare(TSqlDb& db, std::string_view sql, bool persistent) {
  // Finalizing null does nothing, so a first Prepare and a repeated one take the same path.
  sqlite3_finalize(FStmt);
  FStmt = nullptr;
  int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &FStmt, nullptr);
  return rc == SQLITE_OK || db.Fail(rc, "");
}

void TSqlStatement::BindInt(int index, int64_t value) { sqlite3_bind_int64(FStmt, index, value); }

void TSqlStatement::BindDouble(int index, double value) { sqlite3_bind_double(FStmt, index, value); }

// SQLITE_STATIC makes no copy: the bytes must stay alive and unchanged until Reset or a new
// binding.
void TSqlStatement::BindText(int index, std::string_view value) {
  // An empty view may have no data at all, which SQLite would take for NULL.
  sqlite3_bind_text64(FStmt, index, value.data() ? value.data() : "", value.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Empty bytes are stored as NULL, unlike empty text; Blob turns NULL back into empty bytes.
void TSqlStatement::BindBlob(int index, std::span<const uint8_t> value) {
  if (value.empty())
    sqlite3_bind_null(FStmt, index);
  else
    sqlite3_bind_blob64(FStmt, index, value.data(), value.size(), SQLITE_STATIC);
}

int TSqlStatement::Step() { return sqlite3_step(FStmt); }

void TSqlStatement::Reset() {
  sqlite3_reset(FStmt);
  // Drops the pointers to the callers' buffers; a parameter not bound again is NULL in the next
  // run.
  sqlite3_clear_bindings(FStmt);
}

int64_t TSqlStatement::Int(int column) const { return sqlite3_column_int64(FStmt, column); }

double TSqlStatement::Double(int column) const { return sqlite3_column_double(FStmt, column); }

std::string TSqlStatement::Text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
  // The length is asked for after the text, so it counts the UTF-8 bytes just produced. The copy
  // outlives the next Step, which invalidates the pointer.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(FStmt, column))) : std::string();
}

cloudlog::TBytes TSqlStatement::Blob(int column) const {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(FStmt, column));
  return p ? cloudlog::TBytes(p, p + sqlite3_column_bytes(FStmt, column)) : cloudlog::TBytes();
}

}  // namespace logstore
