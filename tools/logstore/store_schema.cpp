#include "store_schema.h"

#include <sqlite3.h>

#include <bit>
#include <string>

#include "store_limits.h"

namespace logstore {

namespace {

// "KvLS" in the file header: a record store, not just any SQLite file.
constexpr int64_t ApplicationId = 0x4B764C53;

// Layout 1. A new file is made in it and upgraded at once, in the same transaction, so
// every file of the current layout went through the upgrade an old file goes through.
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

// Layout 1 to 2: the sender's sequence number, source place and thread, the records lost
// before each one, what the store changed to keep it; and one row per sending program
// (its last sequence number and its losses, kept apart from the records so that they are
// neither copied into every record nor lost to retention). Added columns take their
// default in every old row without rewriting it.
//
constexpr const char* UpgradeSql =
    "ALTER TABLE records ADD COLUMN sequence INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE records ADD COLUMN source_file TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE records ADD COLUMN source_line INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE records ADD COLUMN source_function TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE records ADD COLUMN thread_native_id INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE records ADD COLUMN thread_name TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE records ADD COLUMN lost_before INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE records ADD COLUMN notes INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE programs(program TEXT NOT NULL, process_id INTEGER NOT NULL, client_id REAL NOT NULL,"
    " host TEXT NOT NULL, last_sequence INTEGER NOT NULL, lost INTEGER NOT NULL,"
    " PRIMARY KEY(program, process_id, client_id)) WITHOUT ROWID;"
    "INSERT INTO programs SELECT program, process_id, client_id, max(host), 0, 0 FROM records"
    " GROUP BY program, process_id, client_id;"
    "PRAGMA user_version = 2;";

// The highest id ever given, kept apart from the table: age retention can remove the newest
// records, all of them even, and their ids must not be handed out again (a viewer asks for
// what is newer than the last id it saw). Early layout-1 files lack it; a writer adds it.
constexpr const char* IssuedIdsSql =
    "CREATE TABLE IF NOT EXISTS issued_ids(last_id INTEGER NOT NULL);"
    "INSERT INTO issued_ids SELECT coalesce(max(id), 0) FROM records WHERE NOT EXISTS (SELECT 1 FROM issued_ids);";

bool TableExists(TSqlDb& db, const char* name) {
  TSqlStatement s;
  if (!s.Prepare(db, "SELECT 1 FROM sqlite_schema WHERE name = ?1")) return false;
  s.BindText(1, name);
  return s.Step() == SQLITE_ROW;
}

// Runs `change` in one write transaction; on failure rolls back and keeps the first reason.
template <class TChange>
bool InTransaction(TSqlDb& db, TChange change) {
  if (!db.Exec("BEGIN IMMEDIATE")) return false;
  if (change() && db.Exec("COMMIT")) return true;
  std::string error = db.Error();
  int code = db.ErrorCode();
  if (sqlite3_get_autocommit(db.Handle()) == 0) db.Exec("ROLLBACK");
  return db.Refuse(code, error);
}

bool Upgrade(TSqlDb& db) {
  return InTransaction(db, [&] {
    // Another writer may have upgraded the file since it was checked.
    return db.QueryInt("PRAGMA user_version", -1) != 1 || db.Exec(UpgradeSql);
  });
}

bool Empty(TSqlDb& db) {
  return db.QueryInt("PRAGMA page_count", -1) == 0 ||
         (db.QueryInt("PRAGMA application_id", -1) == 0 && db.QueryInt("SELECT count(*) FROM sqlite_schema", 1) == 0);
}

bool CreateStore(TSqlDb& db, bool textIndex) {
  // Pragmas take no parameters: the marks are the store's own numbers.
  const std::string marks = "PRAGMA application_id = " + std::to_string(ApplicationId) + "; PRAGMA user_version = 1";
  return InTransaction(db, [&] {
    // Another writer may have made the store since this one looked.
    return !Empty(db) || (db.Exec(TableSql) && (!textIndex || db.Exec(TextIndexSql)) && db.Exec(marks.c_str()) &&
                          db.Exec(UpgradeSql));
  });
}

}  // namespace

bool CheckStore(TSqlDb& db, int64_t& layout) {
  // Reading the header is the first access: a file that is no database fails here.
  int64_t id = db.QueryInt("PRAGMA application_id", -1);
  if (id == -1) return db.Refuse(db.ErrorCode(), "not a Korvane record store (" + db.Error() + ")");
  if (id != ApplicationId) {
    if (id != 0) return db.Refuse(SQLITE_NOTADB, "not a Korvane record store (application id " + std::to_string(id) + ")");
    return db.Refuse(SQLITE_NOTADB, TableExists(db, "records") ? "not a Korvane record store (no store marks)"
                                                               : "not a Korvane record store (no records table)");
  }
  layout = db.QueryInt("PRAGMA user_version", -1);
  if (layout != 1 && layout != StoreLayout)
    return db.Refuse(SQLITE_NOTADB, "record store layout " + std::to_string(layout) + " is not one this program reads (1 to " +
                                        std::to_string(StoreLayout) + ")");
  if (!TableExists(db, "records")) return db.Refuse(SQLITE_CORRUPT, "record store without its records table");
  return true;
}

bool PrepareStore(TSqlDb& db, bool textIndex) {
  if (db.QueryInt("PRAGMA page_count", -1) < 0)
    return (db.ErrorCode() & 0xFF) == SQLITE_NOTADB ? db.Refuse(SQLITE_NOTADB, "not a Korvane record store (" + db.Error() + ")")
                                                    : false;
  // A file with nothing in it yet becomes a store; anything else must already be one.
  int64_t layout = 0;
  if (Empty(db) && !CreateStore(db, textIndex && TrigramAvailable(db))) return false;
  return CheckStore(db, layout) && (layout == StoreLayout || Upgrade(db)) && db.Exec(IssuedIdsSql);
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
    " data_format, data, process_id, thread_id, client_id, message_data, sequence, source_file, source_line,"
    " source_function, thread_native_id, thread_name, lost_before, notes)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,"
    " ?23, ?24)";

uint32_t BindRecord(TSqlStatement& insert, const TReceivedRecord& r, int64_t id, std::string& scratch,
                    TBoundNames& names) {
  const cloudlog::TLogMessageProtocol& m = r.Record;
  uint32_t notes = 0;
  names.AppName = StoredName(m.AppName, notes);
  names.Host = StoredName(r.Host, notes);
  names.ClientID = StoredClientId(m.ClientID, notes);
  insert.BindInt(1, id);
  insert.BindInt(2, r.ReceivedUs);
  insert.BindDouble(3, StoredTime(m.TimeStamp, r.ReceivedUs, notes));
  insert.BindInt(4, m.Level);
  insert.BindText(5, names.AppName);
  insert.BindText(6, names.Host);
  insert.BindText(7, StoredName(r.Service, notes));
  insert.BindText(8, StoredName(m.LogClass, notes));
  insert.BindText(9, StoredText(m.MessageText, scratch, notes));
  insert.BindBlob(10, StoredIdentity(r.Identity, notes));
  insert.BindInt(11, m.DataFormat);
  insert.BindBlob(12, StoredData(m.Data, notes));
  insert.BindInt(13, m.ProcessId);
  insert.BindInt(14, m.ThreadId);
  insert.BindDouble(15, names.ClientID);
  insert.BindBlob(16, StoredData(m.MessageData, notes));
  insert.BindInt(17, StoredCount(m.Sequence, notes));
  insert.BindText(18, StoredName(m.SourceFile, notes));
  insert.BindInt(19, m.SourceLine);
  insert.BindText(20, StoredName(m.SourceFunction, notes));
  insert.BindInt(21, std::bit_cast<int64_t>(m.ThreadNativeId));  // an id: kept bit for bit
  insert.BindText(22, StoredName(m.ThreadName, notes));
  insert.BindInt(23, StoredCount(r.LostBefore, notes));
  insert.BindInt(24, notes);
  return notes;
}

const char* const SaveProgramSql =
    "INSERT INTO programs(program, process_id, client_id, host, last_sequence, lost) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT DO UPDATE SET host = CASE WHEN excluded.host <> '' THEN excluded.host ELSE host END,"
    " last_sequence = max(last_sequence, excluded.last_sequence), lost = lost + excluded.lost";

const char* RecordColumnsSql(int64_t layout) {
  return layout >= 2 ? "id, received_us, record_time, level, program, host, service, log_class, text, identity,"
                       " data_format, data, process_id, thread_id, client_id, message_data, sequence, source_file,"
                       " source_line, source_function, thread_native_id, thread_name, lost_before, notes"
                     : "id, received_us, record_time, level, program, host, service, log_class, text, identity,"
                       " data_format, data, process_id, thread_id, client_id, message_data, 0, '', 0, '', 0, '', 0, 0";
}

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
  m.Sequence = static_cast<uint64_t>(row.Int(16));
  m.SourceFile = row.Text(17);
  m.SourceLine = static_cast<uint32_t>(row.Int(18));
  m.SourceFunction = row.Text(19);
  m.ThreadNativeId = std::bit_cast<uint64_t>(row.Int(20));
  m.ThreadName = row.Text(21);
  r.LostBefore = static_cast<uint64_t>(row.Int(22));
  r.Notes = static_cast<uint32_t>(row.Int(23));
  return r;
}

const char* ProgramSequencesSql(int64_t layout) {
  return layout >= 2 ? "SELECT program, process_id, client_id, host, last_sequence, lost FROM programs"
                       " ORDER BY program, process_id, client_id"
                     : "SELECT program, process_id, client_id, max(host), 0, 0 FROM records"
                       " GROUP BY program, process_id, client_id ORDER BY program, process_id, client_id";
}

}  // namespace logstore
