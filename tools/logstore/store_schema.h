#pragma once
// The store's file layout in one place: the table of records, its indexes, the optional
// trigram text index (kept by triggers), the marks that tell a record store from any other
// SQLite file, and the one mapping between a record and its columns. Works on a connection
// the caller owns, on the caller's thread; failures return false with the reason in the
// connection's Error().
#include "sqlite_handle.h"
#include "stored_record.h"

namespace logstore {

// Makes a fresh file a record store, or checks that an existing one is one (and of a
// layout this code reads), and keeps the highest id it has given. `textIndex` asks for the
// trigram index on new files; a file keeps what it was made with.
bool PrepareStore(TSqlDb& db, bool textIndex);
// Checks an existing file without changing it.
bool CheckStore(TSqlDb& db);
// Whether the file has the trigram text index.
bool HasTextIndex(TSqlDb& db);
// Whether this SQLite offers FTS5 with the trigram tokenizer.
bool TrigramAvailable(TSqlDb& db);

// Ids only grow, even past records that were removed: the writer gives them itself,
// starting after the one LastIssuedIdSql reads, and saves the last it gave with
// SaveIssuedIdSql (?1) in the same transaction as the records.
extern const char* const LastIssuedIdSql;
extern const char* const SaveIssuedIdSql;
// "INSERT ..." with one parameter per column, in the order BindRecord binds them, and the
// record's id as ?16.
extern const char* const InsertRecordSql;
void BindRecord(TSqlStatement& insert, const TReceivedRecord& r);
// The column list a SELECT gives ReadRecord, without "SELECT".
extern const char* const RecordColumnsSql;
TStoredRecord ReadRecord(const TSqlStatement& row);

}  // namespace logstore
