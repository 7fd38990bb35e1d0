#pragma once
// One libpq connection as an RAII handle (TPgConnection), one query result (TPgResult), and
// the connection texts in one place: which texts name a PostgreSQL store (IsPgUri), whether
// one carries a password (UriHasPassword), and the same text with every password masked
// (MaskedUri), which is the only form any message, status event or log line may show.
// Error texts from libpq are masked the same way before they leave this file, since libpq
// may echo the connection text back.
//
// A connection belongs to one thread at a time; nothing here is shared. Nothing throws:
// failures leave the reason in Error(). Only bound parameters and COPY carry outside data;
// Exec is for the store's own fixed statements.
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace logstore {

// "postgresql://..." or "postgres://...".
bool IsPgUri(std::string_view uri);
// Whether the text names a password (in its user part or as a password= parameter).
bool UriHasPassword(std::string_view uri);
// The text with every password replaced by "***"; anything else unchanged.
std::string MaskedUri(std::string_view uri);

// A query's result; empty (Ok() false) after a failure to send.
class TPgResult {
 public:
  TPgResult() = default;
  explicit TPgResult(PGresult* r) : FResult(r) {}
  ~TPgResult() { PQclear(FResult); }
  TPgResult(TPgResult&& o) noexcept : FResult(o.FResult) { o.FResult = nullptr; }
  TPgResult& operator=(TPgResult&& o) noexcept {
    if (this != &o) {
      PQclear(FResult);
      FResult = o.FResult;
      o.FResult = nullptr;
    }
    return *this;
  }
  TPgResult(const TPgResult&) = delete;
  TPgResult& operator=(const TPgResult&) = delete;

  PGresult* Get() const { return FResult; }
  ExecStatusType Status() const { return FResult ? PQresultStatus(FResult) : PGRES_FATAL_ERROR; }
  bool Ok() const { return Status() == PGRES_COMMAND_OK || Status() == PGRES_TUPLES_OK; }
  int Rows() const { return FResult ? PQntuples(FResult) : 0; }
  bool IsNull(int row, int col) const { return PQgetisnull(FResult, row, col) != 0; }
  std::string_view Value(int row, int col) const {
    return {PQgetvalue(FResult, row, col), static_cast<size_t>(PQgetlength(FResult, row, col))};
  }
  // The SQLSTATE of a failed statement ("" when none): tells a lost connection from a refusal.
  std::string SqlState() const;

 private:
  PGresult* FResult = nullptr;
};

// A text parameter list for PQexecParams: values kept alive by the list itself.
class TPgParams {
 public:
  TPgParams& Add(std::string value);
  TPgParams& Add(int64_t value) { return Add(std::to_string(value)); }
  TPgParams& AddNull();
  int Count() const { return static_cast<int>(FValues.size()); }
  const char* const* Values() const;

 private:
  std::vector<std::string> FValues;
  std::vector<bool> FNull;
  mutable std::vector<const char*> FPointers;
};

class TPgConnection {
 public:
  TPgConnection() = default;
  ~TPgConnection();
  TPgConnection(TPgConnection&& o) noexcept;
  TPgConnection& operator=(TPgConnection&& o) noexcept;
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // Connects (closing any earlier connection); waits at most `timeout` for the server.
  bool Connect(const std::string& uri, std::chrono::seconds timeout = std::chrono::seconds(10));
  void Close();
  bool Connected() const { return FConn && PQstatus(FConn) == CONNECTION_OK; }
  PGconn* Handle() const { return FConn; }
  // The last failure, masked; "" when none.
  const std::string& Error() const { return FError; }
  // Records a failure of its own making (masked like libpq's).
  bool Fail(std::string_view text);

  // A fixed statement (one or more, no parameters); false on failure.
  bool Exec(const char* sql);
  // One statement with text parameters; the result, its failure recorded in Error().
  TPgResult Query(const char* sql, const TPgParams& params = {}, bool binaryResult = false);
  // One binary COPY ... FROM STDIN: sends `data` (a whole binary COPY stream) and ends it.
  bool CopyIn(const char* copySql, const std::string& data);

 private:
  TPgResult Checked(PGresult* r);

  PGconn* FConn = nullptr;
  std::string FUri;  // for masking error texts
  std::string FError;
};

}  // namespace logstore
