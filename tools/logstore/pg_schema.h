#pragma once
// The PostgreSQL store's layout in one place: the versioned migrations that make and
// upgrade it, the functions through which a writer that may only insert and select still
// makes the day partitions and drops old ones, and the one mapping between a record and
// its columns (written by binary COPY, read back from binary results).
//
// Tables (in the connection's schema): korvane_records, partitioned by day of received_us
// (partitions korvane_records_YYYYMMDD, UTC days); korvane_brokers (one row per broker
// host and endpoint); korvane_batches (one row per committed batch: how a retry after a
// lost commit tells a written batch from a lost one); korvane_schema (the layout version).
// Works on a connection the caller owns, on the caller's thread; failures return false
// with the reason in the connection's Error().
#include <cstdint>
#include <string>

#include "pg_codec.h"
#include "pg_connection.h"
#include "stored_record.h"

namespace logstore {

inline constexpr int PgLayoutVersion = 1;
inline constexpr int64_t PgDayUs = 86400LL * 1000000;
// Received times are kept within the days a partition can be named for (1970 to 9999).
inline constexpr int64_t PgLastUs = 2932896LL * PgDayUs - 1;

// Brings the database to PgLayoutVersion in one transaction (several programs starting at
// once take turns), or checks that it is there already, which needs no right but SELECT.
// A database of a newer layout is refused.
bool MigratePgStore(TPgConnection& db);

// Makes the partition of the UTC day `day` (days since 1970) when it is missing.
bool MakePgPartition(TPgConnection& db, int64_t day);
// Drops every partition whose day ended at or before `beforeUs`; the records they held,
// or -1 on failure.
int64_t DropPgPartitions(TPgConnection& db, int64_t beforeUs);

// "COPY korvane_records(...) FROM STDIN (FORMAT binary)" and one row of it.
extern const char* const PgCopyRecordsSql;
void CopyPgRecord(TPgCopyWriter& out, const TReceivedRecord& r, int32_t brokerId);
// The column list a binary SELECT gives ReadPgRecord, without "SELECT".
extern const char* const PgRecordColumnsSql;
TStoredRecord ReadPgRecord(const TPgResult& rows, int row);

}  // namespace logstore
