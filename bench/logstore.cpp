// The record store: how fast records reach the file through the store's queue and writer
// thread, against the same rows inserted straight into SQLite with one prepared statement
// and one transaction per batch; and how long a search over 1,000,000 stored records
// takes by text, class and level, against the same question put to SQLite as a plain
// LIKE over the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logstore/record_store.h"
#include "sample_records.h"

namespace {

namespace fs = std::filesystem;
using namespace logstore;
using bench_records::MakeRecord;
using bench_records::MakeRecords;

constexpr int SearchRecords = 1000000;
constexpr int IngestRecords = 100000;

// A folder for the run's files, removed at exit.
struct TBenchDir {
  fs::path Dir = fs::temp_directory_path() / ("korvane-bench-logstore-" + std::to_string(::getpid()));
  TBenchDir() {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  ~TBenchDir() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

const fs::path& BenchDir() {
  static const TBenchDir dir;
  return dir.Dir;
}

void RemoveStore(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

// --- ingest -------------------------------------------------------------------------------

// CPU time of the whole process (every thread) in microseconds: on a machine shared with
// other work the wall time says as much about the neighbours as about the code.
double ProcessCpuUs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Reports the CPU time per record the timed parts took, all threads together.
struct TCpuPerRecord {
  double Us = 0;
  double Since = 0;
  void Start() { Since = ProcessCpuUs(); }
  void Stop() { Us += ProcessCpuUs() - Since; }
  void Report(benchmark::State& state) const {
    state.counters["cpu_us_per_record"] = Us / static_cast<double>(state.iterations() * IngestRecords);
  }
};

// Both sides of the ingest comparison: records per transaction, with and without the index.
void IngestArgs(benchmark::internal::Benchmark* b) {
  // Real time: the store's work is done on its writer thread.
  b->ArgsProduct({{100, 1000, 10000}, {1, 0}})
      ->ArgNames({"batch", "textIndex"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Records handed to the store until all are committed; args: batch size, text index.
void BM_Store_Ingest(benchmark::State& state) {
  const auto batch = static_cast<size_t>(state.range(0));
  const bool textIndex = state.range(1) != 0;
  const std::vector<TReceivedRecord> records = MakeRecords(IngestRecords);
  int run = 0;
  TCpuPerRecord cpu;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = (BenchDir() / ("ingest-" + std::to_string(run++) + ".db")).string();
    TStoreOptions options;
    options.MaxBatch = batch;
    options.TextIndex = textIndex;
    options.MaxQueued = IngestRecords;
    auto store = std::make_unique<TRecordStore>(path, options);
    std::vector<TReceivedRecord> copy = records;
    state.ResumeTiming();
    cpu.Start();
    for (auto& r : copy) store->Add(std::move(r));
    if (!store->Flush(std::chrono::minutes(5))) state.SkipWithError("store did not finish");
    cpu.Stop();
    state.PauseTiming();
    if (store->Stats().Written != static_cast<uint64_t>(IngestRecords)) state.SkipWithError("records lost");
    store.reset();
    RemoveStore(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * IngestRecords);
  cpu.Report(state);
}
BENCHMARK(BM_Store_Ingest)->Apply(IngestArgs);

// The peer: the same rows into the same table and indexes, straight through SQLite on the
// calling thread.
class TRawSqlite {
 public:
  explicit TRawSqlite(const std::string& path) {
    sqlite3_open(path.c_str(), &FDb);
    sqlite3_exec(FDb, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    const char* insert =
        "INSERT INTO records(received_us, record_time, level, program, host, service, log_class, text, identity,"
        " data_format, data, process_id, thread_id, client_id, message_data, sequence, source_file, source_line,"
        " source_function, thread_native_id, thread_name, lost_before, notes)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    sqlite3_prepare_v2(FDb, insert, -1, &FInsert, nullptr);
  }
  ~TRawSqlite() {
    sqlite3_finalize(FInsert);
    sqlite3_close(FDb);
  }
  bool Insert(const std::vector<TReceivedRecord>& records, size_t batch) {
    bool ok = true;
    for (size_t from = 0; from < records.size(); from += batch) {
      sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
      for (size_t i = from; i < records.size() && i < from + batch; ++i) ok = ok && InsertOne(records[i]);
      ok = ok && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    return ok;
  }

 private:
  bool InsertOne(const TReceivedRecord& r) {
    const auto& m = r.Record;
    sqlite3_bind_int64(FInsert, 1, r.ReceivedUs);
    sqlite3_bind_double(FInsert, 2, m.TimeStamp);
    sqlite3_bind_int(FInsert, 3, m.Level);
    sqlite3_bind_text(FInsert, 4, m.AppName.data(), static_cast<int>(m.AppName.size()), SQLITE_STATIC);
    sqlite3_bind_text(FInsert, 5, r.Host.data(), static_cast<int>(r.Host.size()), SQLITE_STATIC);
    sqlite3_bind_text(FInsert, 6, r.Service.data(), static_cast<int>(r.Service.size()), SQLITE_STATIC);
    sqlite3_bind_text(FInsert, 7, m.LogClass.data(), static_cast<int>(m.LogClass.size()), SQLITE_STATIC);
    sqlite3_bind_text(FInsert, 8, m.MessageText.data(), static_cast<int>(m.MessageText.size()), SQLITE_STATIC);
    sqlite3_bind_blob(FInsert, 9, r.Identity.data(), static_cast<int>(r.Identity.size()), SQLITE_STATIC);
    sqlite3_bind_int(FInsert, 10, m.DataFormat);
    sqlite3_bind_null(FInsert, 11);
    sqlite3_bind_int64(FInsert, 12, m.ProcessId);
    sqlite3_bind_int64(FInsert, 13, m.ThreadId);
    sqlite3_bind_double(FInsert, 14, m.ClientID);
    sqlite3_bind_null(FInsert, 15);
    sqlite3_bind_int64(FInsert, 16, static_cast<int64_t>(m.Sequence));
    sqlite3_bind_text(FInsert, 17, m.SourceFile.data(), static_cast<int>(m.SourceFile.size()), SQLITE_STATIC);
    sqlite3_bind_int64(FInsert, 18, m.SourceLine);
    sqlite3_bind_text(FInsert, 19, m.SourceFunction.data(), static_cast<int>(m.SourceFunction.size()), SQLITE_STATIC);
    sqlite3_bind_int64(FInsert, 20, static_cast<int64_t>(m.ThreadNativeId));
    sqlite3_bind_text(FInsert, 21, m.ThreadName.data(), static_cast<int>(m.ThreadName.size()), SQLITE_STATIC);
    sqlite3_bind_int64(FInsert, 22, static_cast<int64_t>(r.LostBefore));
    sqlite3_bind_int(FInsert, 23, 0);
    bool ok = sqlite3_step(FInsert) == SQLITE_DONE;
    sqlite3_reset(FInsert);
    return ok;
  }

  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
};

// A store file with the store's own layout and nothing in it yet.
std::string EmptyStore(const std::string& name, bool textIndex) {
  std::string path = (BenchDir() / name).string();
  TStoreOptions options;
  options.TextIndex = textIndex;
  TRecordStore store(path, options);
  return path;
}

void BM_RawSqlite_Ingest(benchmark::State& state) {
  const auto batch = static_cast<size_t>(state.range(0));
  const bool textIndex = state.range(1) != 0;
  const std::vector<TReceivedRecord> records = MakeRecords(IngestRecords);
  int run = 0;
  TCpuPerRecord cpu;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = EmptyStore("raw-" + std::to_string(run++) + ".db", textIndex);
    auto raw = std::make_unique<TRawSqlite>(path);
    state.ResumeTiming();
    cpu.Start();
    if (!raw->Insert(records, batch)) state.SkipWithError("insert failed");
    cpu.Stop();
    state.PauseTiming();
    raw.reset();
    RemoveStore(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * IngestRecords);
  cpu.Report(state);
}
BENCHMARK(BM_RawSqlite_Ingest)->Apply(IngestArgs);

// --- search over 1,000,000 records ----------------------------------------------------------

// The store file with a million records, made once per layout.
const std::string& MillionStore(bool textIndex) {
  static std::string paths[2];
  std::string& path = paths[textIndex];
  if (path.empty()) {
    path = (BenchDir() / (textIndex ? "million-indexed.db" : "million-plain.db")).string();
    TStoreOptions options;
    options.TextIndex = textIndex;
    TRecordStore store(path, options);
    // In steps of one queue, so that a million records are never all in memory at once.
    for (int i = 0; i < SearchRecords; ++i) {
      store.Add(MakeRecord(i));
      if ((i + 1) % static_cast<int>(options.MaxQueued) == 0) store.Flush(std::chrono::minutes(10));
    }
    store.Flush(std::chrono::minutes(10));
  }
  return path;
}

enum TSearch : int64_t { RareText, CommonText, Class, Levels, LevelClassText };

TRecordQuery SearchQuery(int64_t kind) {
  TRecordQuery q;
  q.Limit = 100;
  switch (kind) {
    case RareText: q.Text = "checksum mismatch"; break;   // 1 in 1000 records
    case CommonText: q.Text = "NODE-12"; break;           // 1 in 13
    case Class: q.LogClass = "TParser"; break;             // 1 in 8
    case Levels: q.Levels = {2, 3}; break;                 // 1 in 2
    case LevelClassText: q.Levels = {3}, q.LogClass = "TNet", q.Text = "mismatch"; break;  // none: reads all
  }
  return q;
}

// Runs the query once per iteration, every row handed over; counts the rows found.
void MeasureQuery(benchmark::State& state, const TRecordReader& reader, const TRecordQuery& q) {
  size_t found = 0;
  for (auto _ : state) {
    TQueryStatus status = reader.Query(q, [&](const TStoredRecord&) { return true; });
    if (!status.Ok()) state.SkipWithError(status.Error.c_str());
    found = status.Rows;
  }
  state.counters["found"] = static_cast<double>(found);
}

// args: which search, text index; the newest 100 matches.
void BM_Store_Search(benchmark::State& state) {
  TRecordReader reader(MillionStore(state.range(1) != 0));
  MeasureQuery(state, reader, SearchQuery(state.range(0)));
}
BENCHMARK(BM_Store_Search)
    ->ArgsProduct({{RareText, CommonText, Class, Levels, LevelClassText}, {1, 0}})
    ->ArgNames({"search", "textIndex"})
    ->Unit(benchmark::kMillisecond);

// The same rare text searched on each row as it streams (args: 0 as a regular expression,
// 1 as plain text in the text, class and data), against the SQL scan of BM_Store_Search
// (search:0, textIndex:0): the cost of searching in the process instead of in SQL.
void BM_Store_RowSearch(benchmark::State& state) {
  TRecordReader reader(MillionStore(false));
  TRecordQuery q;
  q.Limit = 100;
  q.Text = state.range(0) == 0 ? "checksum mis+match" : "checksum mismatch";
  q.TextRegex = state.range(0) == 0;
  q.TextInDataToo = state.range(0) == 1;
  MeasureQuery(state, reader, q);
}
BENCHMARK(BM_Store_RowSearch)->Arg(0)->Arg(1)->ArgName("search")->Unit(benchmark::kMillisecond);

// The peer: the same question as one plain SQL statement (LIKE for the text) on the file
// without the text index, reading the same columns.
void BM_RawSqlite_Search(benchmark::State& state) {
  const std::string& path = MillionStore(false);
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const char* sql[] = {
      "SELECT * FROM records WHERE text LIKE '%checksum mismatch%' ORDER BY id DESC LIMIT 100",
      "SELECT * FROM records WHERE text LIKE '%NODE-12%' ORDER BY id DESC LIMIT 100",
      "SELECT * FROM records WHERE log_class = 'TParser' ORDER BY id DESC LIMIT 100",
      "SELECT * FROM records WHERE level IN (2, 3) ORDER BY id DESC LIMIT 100",
      "SELECT * FROM records WHERE level = 3 AND log_class = 'TNet' AND text LIKE '%mismatch%'"
      " ORDER BY id DESC LIMIT 100",
  };
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql[state.range(0)], -1, &s, nullptr);
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(s, 8));
      ++found;
    }
    sqlite3_reset(s);
  }
  state.counters["found"] = static_cast<double>(found);
  sqlite3_finalize(s);
  sqlite3_close(db);
}
BENCHMARK(BM_RawSqlite_Search)
    ->ArgsProduct({{RareText, CommonText, Class, Levels, LevelClassText}})
    ->ArgNames({"search"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
