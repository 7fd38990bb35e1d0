// The PostgreSQL record store on a server of the run's own: how fast one store's writer
// gets records into the database against the same rows sent by a plain libpq text COPY
// loop, and against the SQLite store; three stores (brokers) writing at once against one;
// and over many stored records (made on the server by INSERT ... SELECT generate_series),
// a rare-text search and a one-hour time range, with the bytes on disk per record.
//   KORVANE_PG_BENCH_RECORDS=N   records for the searches (default 2,000,000)
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logstore/pg_record_store.h"
#include "logstore/record_store.h"
#include "pg_test_server.h"
#include "sample_records.h"

namespace {

using namespace logstore;
using bench_records::MakeRecords;

constexpr int IngestRecords = 100000;
constexpr size_t Batch = 10000;

// The server, made on first use: commits wait for no disk flush, as the SQLite store's
// WAL mode with synchronous = NORMAL does not.
testing::TPgTestServer& Server() {
  static testing::TPgTestServer server({"synchronous_commit=off", "max_wal_size=4GB", "shared_buffers=512MB"});
  return server;
}

std::string Database(const std::string& name) {
  static std::vector<std::string> made;
  const std::string uri = Server().Uri(name);
  if (std::find(made.begin(), made.end(), name) == made.end()) {
    Server().Run("CREATE DATABASE " + name);
    TPgRecordStore layout(uri);  // makes the layout, and broker 1 for the rows made without a store
    made.push_back(name);
  }
  return uri;
}

bool ServerOk(benchmark::State& state) {
  if (Server().Ready()) return true;
  state.SkipWithError(("no PostgreSQL server: " + Server().Error()).c_str());
  return false;
}

void Empty(const std::string& database) { Server().Run("TRUNCATE korvane_records, korvane_batches", database); }

TPgStoreOptions Options(const std::string& endpoint) {
  TPgStoreOptions o;
  o.MaxQueued = IngestRecords;
  o.MaxBatch = Batch;
  o.BrokerHost = "bench";
  o.BrokerEndpoint = endpoint;
  return o;
}

// Records handed to the store until all are committed.
void BM_PgStore_Ingest(benchmark::State& state) {
  if (!ServerOk(state)) return;
  const std::string uri = Database("ingest");
  const auto records = MakeRecords(IngestRecords);
  for (auto _ : state) {
    state.PauseTiming();
    Empty("ingest");
    auto store = std::make_unique<TPgRecordStore>(uri, Options("one"));
    auto copy = records;
    state.ResumeTiming();
    for (auto& r : copy) store->Add(std::move(r));
    if (!store->Flush(std::chrono::minutes(5)) || store->Stats().Written != IngestRecords)
      state.SkipWithError("records lost");
  }
  state.SetItemsProcessed(state.iterations() * IngestRecords);
}
BENCHMARK(BM_PgStore_Ingest)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three stores (brokers) at once, each with as many records as the one above.
void BM_PgStore_IngestThreeWriters(benchmark::State& state) {
  if (!ServerOk(state)) return;
  const std::string uri = Database("ingest");
  const auto records = MakeRecords(IngestRecords);
  for (auto _ : state) {
    state.PauseTiming();
    Empty("ingest");
    std::vector<std::unique_ptr<TPgRecordStore>> stores;
    std::vector<std::vector<TReceivedRecord>> copies;
    for (int i = 0; i < 3; ++i) {
      stores.push_back(std::make_unique<TPgRecordStore>(uri, Options("writer-" + std::to_string(i))));
      copies.push_back(records);
    }
    state.ResumeTiming();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([&, i] {
        for (auto& r : copies[i]) stores[i]->Add(std::move(r));
        stores[i]->Flush(std::chrono::minutes(5));
      });
    for (auto& t : threads) t.join();
    for (auto& s : stores)
      if (s->Stats().Written != IngestRecords) state.SkipWithError("records lost");
  }
  state.SetItemsProcessed(state.iterations() * IngestRecords * 3);
}
BENCHMARK(BM_PgStore_IngestThreeWriters)->Unit(benchmark::kMillisecond)->UseRealTime();

// A COPY text field: the escapes COPY's text format needs.
void CopyText(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

void CopyBytes(std::string& out, const std::vector<uint8_t>& b) {
  if (b.empty()) {
    out += "\\N";
    return;
  }
  static const char* hex = "0123456789abcdef";
  out += "\\\\x";
  for (uint8_t v : b) out += {hex[v >> 4], hex[v & 15]};
}

// The peer: the same rows into the same table, one text COPY per batch on the calling
// thread, through libpq alone.
bool PlainCopy(PGconn* c, const std::vector<TReceivedRecord>& records) {
  const char* sql =
      "COPY korvane_records(received_us, broker_id, record_time, level, program, host, service, log_class, text,"
      " identity, data_format, data, process_id, thread_id, client_id, message_data, sequence, source_file,"
      " source_line, source_function, thread_native_id, thread_name, lost_before) FROM STDIN";
  std::string rows;
  for (size_t from = 0; from < records.size(); from += Batch) {
    PQclear(PQexec(c, "BEGIN"));
    PGresult* start = PQexec(c, sql);
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!copying) return false;
    rows.clear();
    for (size_t i = from; i < records.size() && i < from + Batch; ++i) {
      const TReceivedRecord& r = records[i];
      const auto& m = r.Record;
      rows += std::to_string(r.ReceivedUs) + "\t1\t" + std::to_string(m.TimeStamp) + "\t" + std::to_string(m.Level) + "\t";
      CopyText(rows, m.AppName), rows += '\t', CopyText(rows, r.Host), rows += '\t', CopyText(rows, r.Service);
      rows += '\t', CopyText(rows, m.LogClass), rows += '\t', CopyText(rows, m.MessageText), rows += '\t';
      CopyBytes(rows, r.Identity);
      rows += "\t" + std::to_string(m.DataFormat) + "\t";
      CopyBytes(rows, m.Data);
      rows += "\t" + std::to_string(m.ProcessId) + "\t" + std::to_string(m.ThreadId) + "\t" + std::to_string(m.ClientID) + "\t";
      CopyBytes(rows, m.MessageData);
      rows += "\t0\t\t0\t\t0\t\t0\n";
    }
    if (PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) != 1 || PQputCopyEnd(c, nullptr) != 1) return false;
    bool ok = true;
    while (PGresult* r = PQgetResult(c)) {
      ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PGresult* commit = PQexec(c, "COMMIT");
    ok = ok && PQresultStatus(commit) == PGRES_COMMAND_OK;
    PQclear(commit);
    if (!ok) return false;
  }
  return true;
}

void BM_PlainCopy_Ingest(benchmark::State& state) {
  if (!ServerOk(state)) return;
  const std::string uri = Database("ingest");
  const auto records = MakeRecords(IngestRecords);
  PGconn* c = PQconnectdb(uri.c_str());
  // The rows need their partition and broker, as the store makes them.
  Server().Run("INSERT INTO korvane_brokers(id, host, endpoint) VALUES (1, 'plain', 'copy') ON CONFLICT DO NOTHING;"
               "SELECT korvane_make_partition(1700000000000000 / 86400000000)", "ingest");
  for (auto _ : state) {
    state.PauseTiming();
    Empty("ingest");
    state.ResumeTiming();
    if (!PlainCopy(c, records)) state.SkipWithError(PQerrorMessage(c));
  }
  PQfinish(c);
  state.SetItemsProcessed(state.iterations() * IngestRecords);
}
BENCHMARK(BM_PlainCopy_Ingest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The SQLite store with the same rows and batch size (its text index on, as here).
void BM_SqliteStore_Ingest(benchmark::State& state) {
  const auto records = MakeRecords(IngestRecords);
  const std::string path = "/tmp/korvane-bench-pgstore-" + std::to_string(::getpid()) + ".db";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    TStoreOptions o;
    o.MaxQueued = IngestRecords;
    o.MaxBatch = Batch;
    o.TextIndex = true;
    auto store = std::make_unique<TRecordStore>(path, o);
    auto copy = records;
    state.ResumeTiming();
    for (auto& r : copy) store->Add(std::move(r));
    if (!store->Flush(std::chrono::minutes(5))) state.SkipWithError("store did not finish");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  state.SetItemsProcessed(state.iterations() * IngestRecords);
}
BENCHMARK(BM_SqliteStore_Ingest)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- searches over many records -------------------------------------------------------------

int64_t ManyRecords() {
  const char* n = std::getenv("KORVANE_PG_BENCH_RECORDS");
  const long long v = n ? std::atoll(n) : 2000000;
  return v > 0 && v <= 100000000 ? v : 2000000;
}

constexpr int64_t Start = 1700006400000000;  // a UTC midnight
constexpr int64_t Spread = 2 * 86400000000LL;  // over two days

// The database with ManyRecords() records over two days, made once on the server itself.
const std::string& ManyStore() {
  static std::string uri;
  if (uri.empty()) {
    uri = Database("many");
    const int64_t n = ManyRecords();
    const std::string step = std::to_string(Spread / n);
    const bool loaded = Server().Run("SELECT korvane_make_partition(" + std::to_string(Start / 86400000000) + "), korvane_make_partition(" +
                     std::to_string(Start / 86400000000 + 1) + ");"
                     "INSERT INTO korvane_records(received_us, broker_id, record_time, level, program, host, service,"
                     " log_class, text, identity, data_format, process_id, thread_id, client_id, sequence, source_file,"
                     " source_line, source_function, thread_native_id, thread_name, lost_before)"
                     " SELECT " + std::to_string(Start) + " + i * " + step + ", 1, 45000 + i / 86400000.0, i % 4,"
                     " (ARRAY['server','worker','console'])[i % 3 + 1], '', 'svc',"
                     " (ARRAY['TNet','TDisk','TCache','TAuth','TQueue','TParser','TTimer','TStore'])[(i / 3) % 8 + 1],"
                     " (ARRAY['request','served','cache','miss','retry','node','client','session'])[i % 8 + 1] || ' ' || i"
                     " || ' in ' || (i % 97) || ' ms from node-' || (i % 13)"
                     " || CASE WHEN i % 1000 = 7 THEN ' checksum MISMATCH' ELSE '' END,"
                     " '\\x006b8b45'::bytea, 0, 4242, 0, 0, i, '', 0, '', 0, '', 0"
                     " FROM generate_series(0::bigint, " + std::to_string(n - 1) + ") AS i",
                 "many");
    if (!loaded || !Server().Run("VACUUM ANALYZE korvane_records", "many"))
      std::fprintf(stderr, "loading the records failed: %s\n", Server().Error().c_str());
  }
  return uri;
}

void SearchBenchmark(benchmark::State& state, const TRecordQuery& q) {
  if (!ServerOk(state)) return;
  TPgRecordReader reader(ManyStore());
  uint64_t found = 0;
  for (auto _ : state) {
    TQueryStatus status = reader.Query(q, [](const TStoredRecord&) { return true; });
    if (!status.Ok()) state.SkipWithError(status.Error.c_str());
    found = status.Rows;
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["records"] = static_cast<double>(ManyRecords());
}

void BM_PgStore_SearchRareText(benchmark::State& state) {
  TRecordQuery q;
  q.Text = "checksum mismatch";  // 1 in 1000
  q.Limit = 100;
  SearchBenchmark(state, q);
}
BENCHMARK(BM_PgStore_SearchRareText)->Unit(benchmark::kMillisecond);

void BM_PgStore_SearchOneHour(benchmark::State& state) {
  TRecordQuery q;
  q.SinceUs = Start + Spread / 3;
  q.UntilUs = *q.SinceUs + 3600000000LL;
  q.Limit = 1000;
  SearchBenchmark(state, q);
}
BENCHMARK(BM_PgStore_SearchOneHour)->Unit(benchmark::kMillisecond);

// Not a timing: the bytes the records, their indexes and their TOAST take per record.
void BM_PgStore_BytesPerRecord(benchmark::State& state) {
  if (!ServerOk(state)) return;
  const std::string& uri = ManyStore();
  PGconn* c = PQconnectdb(uri.c_str());
  PGresult* r = PQexec(c,
                       "SELECT sum(pg_total_relation_size(inhrelid))::float8 / (SELECT count(*) FROM korvane_records)"
                       " FROM pg_inherits WHERE inhparent = 'korvane_records'::regclass");
  const double bytes = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atof(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  PQfinish(c);
  for (auto _ : state) benchmark::DoNotOptimize(bytes);
  state.counters["bytes_per_record"] = bytes;
}
BENCHMARK(BM_PgStore_BytesPerRecord)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
