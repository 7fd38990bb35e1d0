#include "store_schema.h"

#include <sqlite3.h>

#include <string>

namespace logstore {

namespace {

// "KvLS" in the file header: a record store, not just any SQLite file.
constexpr int64_t ApplicationId = 0x4B764C53;
constexpr int64_t LayoutVersion = 1;

constexpr const char* TableSql =
    "CREATE TABLE records("
    " id INTEGER PRIMARY KEY,"
    " received_us INTEGER NOT NULL,"
    " record_time REAL NOT NULL,"
    " level INTEGER NOT NULL,"
    " program TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " service TEXT NOT NULL,"
    " log_class TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " identity BLOB,"
    " data_format INTEGER NOT NULL,"
    " data BLOB,"
    " process_id INTEGER NOT NULL,"
    " thread_id INTEGER NOT NULL,"
    " client_id REAL NOT NULL,"
    " message_data BLOB);"
    // Each index ends in the row id, so a filter on one of them reads in id order.
    "CREATE INDEX records_level ON records(level);"
    "CREATE INDEX records_class ON records(log_class);"
    "CREATE INDEX records_program ON records(program);"
    "CREATE INDEX records_received ON records(received_us);";

// The text's trigrams, folded to lower case, kept in step with the table by triggers.
constexpr const char* TextIndexSql =
    "CREATE VIRTUAL TABLE records_text USING fts5(text, content='records', content_rowid='id',"
    " tokenize='trigram case_sensitive 0');"
    "CREATE TRIGGER records_text_add AFTER INSERT ON records BEGIN"
    " INSERT INTO records_text(rowid, text) VALUES (new.id, new.text); END;"
    "CREATE TRIGGER records_text_remove AFTER DELETE ON records BEGIN"
    " INSERT INTO records_text(records_text, rowid, text) VALUES ('delete', old.id, old.text); END;";

// The highest id ever given, kept apart from the table: age retention can remove the newest
// records, all of them even, and their ids must not be handed out again (a viewer asks for
// what is newer than the last id it saw). Files made before this table existed get it when
// a writer first opens them.
constexpr const char* IssuedIdsSql =
    "CREATE TABLE IF NOT EXISTS issued_ids(last_id INTEGER NOT NULL);"
    "INSERT INTO issued_ids SELECT coalesce(max(id), 0) FROM records WHERE NOT EXISTS (SELECT 1 FROM issued_ids);";

bool TableExists(TSqlDb& db, const char* name) {
  TSqlStatement s;
  if (!s.Prepare(db, "SELECT 1 FROM sqlite_schema WHERE name = ?1")) return false;
  s.BindText(1, name);
  return s.Step() == SQLITE_ROW;
}

bool CreateStore(TSqlDb& db, bool textIndex) {
  if (!db.Exec("BEGIN IMMEDIATE")) return false;
  // Pragmas take no parameters: the marks are the store's own numbers.
  const std::string marks = "PRAGMA application_id = " + std::to_string(ApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(LayoutVersion);
  bool ok = db.Exec(TableSql) && (!textIndex || db.Exec(TextIndexSql)) && db.Exec(marks.c_str()) && db.Exec("COMMIT");
  if (!ok) {
    std::string error = db.Error();
    int code = db.ErrorCode();
    db.Exec("ROLLBACK");
    db.Fail(code, error);
  }
  return ok;
}

}  // namespace

bool CheckStore(TSqlDb& db) {
  // Reading the header is the first access: a file that is no database fails here.
  int64_t id = db.QueryInt("PRAGMA application_id", -1);
  if (id == -1) return false;
  if (id != ApplicationId) return db.Fail(SQLITE_NOTADB, "not a Korvane record store");
  int64_t version = db.QueryInt("PRAGMA user_version", -1);
  if (version != LayoutVersion)
    return db.Fail(SQLITE_NOTADB, "record store layout " + std::to_string(version) + " is not " +
                                      std::to_string(LayoutVersion));
  if (!TableExists(db, "records")) return db.Fail(SQLITE_CORRUPT, "record store without its table");
  return true;
}

bool PrepareStore(TSqlDb& db, bool textIndex) {
  int64_t pages = db.QueryInt("PRAGMA page_count", -1);
  if (pages < 0) return false;
  int64_t id = db.QueryInt("PRAGMA application_id", -1);
  // A file with nothing in it yet becomes a store; anything else must already be one.
  bool ready = pages == 0 || (id == 0 && db.QueryInt("SELECT count(*) FROM sqlite_schema", 1) == 0)
                   ? CreateStore(db, textIndex && TrigramAvailable(db))
                   : CheckStore(db);
  return ready && db.Exec(IssuedIdsSql);
}

bool HasTextIndex(TSqlDb& db) { return TableExists(db, "records_text"); }

bool TrigramAvailable(TSqlDb& db) {
  // A throwaway table in the connection's temporary schema.
  if (!db.Exec("CREATE VIRTUAL TABLE temp.trigram_probe USING fts5(x, tokenize='trigram')")) return false;
  db.Exec("DROP TABLE temp.trigram_probe");
  return true;
}

const char* const LastIssuedIdSql =
    "SELECT max(last_id, coalesce((SELECT max(id) FROM records), 0)) FROM issued_ids";
const char* const SaveIssuedIdSql = "UPDATE issued_ids SET last_id = ?1";

const char* const InsertRecordSql =
    "INSERT INTO records(id, received_us, record_time, level, program, host, service, log_class, text, identity,"
    " data_format, data, process_id, thread_id, client_id, message_data)"
    " VALUES (?16, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

void BindRecord(TSqlStatement& insert, const TReceivedRecord& r) {
  const cloudlog::TLogMessageProtocol& m = r.Record;
  insert.BindInt(1, r.ReceivedUs);
  insert.BindDouble(2, m.TimeStamp);
  insert.BindInt(3, m.Level);
  insert.BindText(4, m.AppName);
  insert.BindText(5, r.Host);
  insert.BindText(6, r.Service);
  insert.BindText(7, m.LogClass);
  insert.BindText(8, m.MessageText);
  insert.BindBlob(9, r.Identity);
  insert.BindInt(10, m.DataFormat);
  insert.BindBlob(11, m.Data);
  insert.BindInt(12, m.ProcessId);
  insert.BindInt(13, m.ThreadId);
  insert.BindDouble(14, m.ClientID);
  insert.BindBlob(15, m.MessageData);
}

const char* const RecordColumnsSql =
    "id, received_us, record_time, level, program, host, service, log_class, text, identity,"
    " data_format, data, process_id, thread_id, client_id, message_data";

TStoredRecord ReadRecord(const TSqlStatement& row) {
  TStoredRecord r;
  cloudlog::TLogMessageProtocol& m = r.Record;
  r.Id = row.Int(0);
  r.ReceivedUs = row.Int(1);
  m.TimeStamp = row.Double(2);
  m.Level = static_cast<int32_t>(row.Int(3));
  m.AppName = row.Text(4);
  r.Host = row.Text(5);
  r.Service = row.Text(6);
  m.LogClass = row.Text(7);
  m.MessageText = row.Text(8);
  r.Identity = row.Blob(9);
  m.DataFormat = static_cast<int32_t>(row.Int(10));
  m.Data = row.Blob(11);
  m.ProcessId = static_cast<uint32_t>(row.Int(12));
  m.ThreadId = static_cast<uint32_t>(row.Int(13));
  m.ClientID = row.Double(14);
  m.MessageData = row.Blob(15);
  return r;
}

}  // namespace logstore
