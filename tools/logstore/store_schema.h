#pragma once
// The SQLite store's file layout in one place: the table of records, its indexes, the
// optional trigram text index (kept by triggers), the table of sending programs, the marks
// that tell a record store from any other SQLite file, the upgrade of files of the earlier
// layout, and the one mapping between a record and its columns. Works on a connection the
// caller owns, on the caller's thread; failures return false with the reason (without the
// file's name, which the caller adds) in the connection's Error().
#include <cstdint>
#include <string>

#include "sqlite_handle.h"
#include "stored_record.h"

namespace logstore {

// The layout this code writes; files of layout 1 (before the sender's sequence numbers,
// source places and thread names) are read as they are and upgraded by the first writer.
inline constexpr int64_t StoreLayout = 2;

// Makes a fresh file a record store, or checks that an existing one is one and upgrades it
// to StoreLayout (in one transaction; any number of writers may race to do either).
// `textIndex` asks for the trigram index on new files; a file keeps what it was made with.
bool PrepareStore(TSqlDb& db, bool textIndex);
// Checks an existing file without changing it; `layout` is the layout it has.
bool CheckStore(TSqlDb& db, int64_t& layout);
// Whether the file has the trigram text index.
bool HasTextIndex(TSqlDb& db);
// Whether this SQLite offers FTS5 with the trigram tokenizer.
bool TrigramAvailable(TSqlDb& db);

// Ids only grow, across writers and past records that were removed: each writer takes the
// next one from LastIssuedIdSql inside its write transaction and saves the last it gave
// with SaveIssuedIdSql (?1) in the same transaction as the records.
extern const char* const LastIssuedIdSql;
extern const char* const SaveIssuedIdSql;
// "INSERT ..." with the id as ?1 and one parameter for each further column, in the order
// BindRecord binds them.
extern const char* const InsertRecordSql;
// The values of a record as the store keeps them (store_limits.h), the text held in
// `scratch` when it had to be cut; returns the record's TStoreNote bits.
struct TBoundNames {
  std::string_view AppName;
  double ClientID = 0;
  std::string_view Host;
};
uint32_t BindRecord(TSqlStatement& insert, const TReceivedRecord& r, int64_t id, std::string& scratch,
                    TBoundNames& names);
// Adds a batch's news of one program (?1 program, ?2 process id, ?3 client id, ?4 host,
// ?5 highest sequence, ?6 lost records) to the table of programs.
extern const char* const SaveProgramSql;
// The column list a SELECT gives ReadRecord, without "SELECT", for a file of `layout`.
const char* RecordColumnsSql(int64_t layout);
TStoredRecord ReadRecord(const TSqlStatement& row);
// Rows of (program, process id, client id, host, highest sequence, lost) for `layout`.
const char* ProgramSequencesSql(int64_t layout);

}  // namespace logstore
