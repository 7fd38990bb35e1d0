// The viewer's record table: appending 100,000 received records to the compact model
// against the same rows as a QStandardItemModel (one QStandardItem per cell); and
// refiltering 1,000,000 held rows by a search text, the table's sliced rescan against a
// QSortFilterProxyModel (case-insensitive fixed string on the text column) over the same
// model. Memory per record held is reported as heap bytes per record (glibc's count of
// bytes in use) for both models.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <memory>
#include <string>
#include <vector>

#include "korvane/cloudlog/record_view.h"
#include "vrid/record_filter.h"
#include "sample_records.h"
#include "vrid/record_model.h"

namespace {

using logstore::TReceivedRecord;

constexpr int AppendRecords = 100000;
constexpr int FilterRecords = 1000000;

// The store benchmark's records, with a host and a few threads: every column has a value.
TReceivedRecord MakeRecord(int i) {
  TReceivedRecord r = bench_records::MakeRecord(i);
  r.Record.ThreadId = static_cast<uint32_t>(i % 5);
  r.Host = "host-a";
  return r;
}

std::vector<TReceivedRecord> MakeRecords(int n) { return bench_records::MakeRecords(n, MakeRecord); }

size_t HeapInUse() { return mallinfo2().uordblks; }

// The rows as a QStandardItemModel keeps them: a string item per cell.
void AppendStandardRow(QStandardItemModel& model, const TReceivedRecord& r) {
  const auto& m = r.Record;
  auto text = [](const std::string& s) { return new QStandardItem(QString::fromStdString(s)); };
  QList<QStandardItem*> row{text(cloudlog::TimeStampText(m.TimeStamp)), text(cloudlog::LevelName(m.Level)),
                            text(m.AppName), text(r.Host), text(r.Service), text(m.LogClass), text(m.MessageText)};
  model.appendRow(row);
}

void AppendInBatches(vrid::TRecordModel& model, const std::vector<TReceivedRecord>& records) {
  // As the pane drains its feed: a few thousand records at a time.
  for (size_t from = 0; from < records.size(); from += 2048) {
    const size_t to = std::min(records.size(), from + 2048);
    model.Append(std::vector<TReceivedRecord>(records.begin() + static_cast<std::ptrdiff_t>(from),
                                              records.begin() + static_cast<std::ptrdiff_t>(to)));
  }
}

void BM_Ours_Append(benchmark::State& state) {
  const std::vector<TReceivedRecord> records = MakeRecords(AppendRecords);
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto model = std::make_unique<vrid::TRecordModel>();
    AppendInBatches(*model, records);
    bytes = static_cast<double>(HeapInUse() - before) / AppendRecords;
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_record"] = bytes;
  state.SetItemsProcessed(state.iterations() * AppendRecords);
}
BENCHMARK(BM_Ours_Append)->Unit(benchmark::kMillisecond);

void BM_QStandardItemModel_Append(benchmark::State& state) {
  const std::vector<TReceivedRecord> records = MakeRecords(AppendRecords);
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto model = std::make_unique<QStandardItemModel>(0, vrid::TRecordModel::ColumnCount);
    for (const TReceivedRecord& r : records) AppendStandardRow(*model, r);
    bytes = static_cast<double>(HeapInUse() - before) / AppendRecords;
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_record"] = bytes;
  state.SetItemsProcessed(state.iterations() * AppendRecords);
}
BENCHMARK(BM_QStandardItemModel_Append)->Unit(benchmark::kMillisecond);

// One model of 1,000,000 rows shared by both refilter benchmarks.
vrid::TRecordModel& FilterModel() {
  static vrid::TRecordModel* model = [] {
    auto* m = new vrid::TRecordModel();
    for (int from = 0; from < FilterRecords; from += 100000) {
      std::vector<TReceivedRecord> batch;
      batch.reserve(100000);
      for (int i = from; i < from + 100000; ++i) batch.push_back(MakeRecord(i));
      m->Append(std::move(batch));
    }
    return m;
  }();
  return *model;
}

// Each iteration switches between two searches, so every one rescans all rows; both sides
// run the same four.
const char* const Searches[] = {"mismatch", "NODE-12"};

void BM_Ours_Refilter(benchmark::State& state) {
  vrid::TRecordModel& model = FilterModel();
  vrid::TFilteredRecords filtered(model);
  while (filtered.Refiltering()) QCoreApplication::processEvents();
  uint64_t passes = 0;
  size_t shown = 0;
  int turn = 0;
  for (auto _ : state) {
    vrid::TRecordFilter filter;
    filter.Text = Searches[turn++ % 2];
    filtered.SetFilter(filter);
    while (filtered.Refiltering()) QCoreApplication::processEvents();
    passes = filtered.RefilterPasses();
    shown += filtered.Size();
  }
  state.counters["event_loop_passes"] = static_cast<double>(passes);
  state.counters["rows"] = FilterRecords;
  state.counters["heap_bytes_per_record"] =
      static_cast<double>(model.OverheadBytes() + model.TextBytes()) / static_cast<double>(model.Size());
  benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_Ours_Refilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_QSortFilterProxyModel_Refilter(benchmark::State& state) {
  vrid::TRecordModel& model = FilterModel();
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterKeyColumn(vrid::TRecordModel::ColText);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  int turn = 0;
  int shown = 0;
  for (auto _ : state) {
    proxy.setFilterFixedString(QString::fromLatin1(Searches[turn++ % 2]));
    shown += proxy.rowCount();
  }
  state.counters["rows"] = FilterRecords;
  benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_QSortFilterProxyModel_Refilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the sliced rescan runs on the event loop
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
