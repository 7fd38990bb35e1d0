#include "record_store.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>

#include "store_limits.h"
#include "store_time.h"

namespace logstore {

namespace {

// Counts of zero would stall the writer or refuse every record: at least one each.
TStoreOptions Usable(TStoreOptions o) {
  o.MaxQueued = std::max<size_t>(o.MaxQueued, 1);
  o.MaxBatch = std::max<size_t>(o.MaxBatch, 1);
  o.RetentionBatch = std::max<size_t>(o.RetentionBatch, 1);
  return o;
}

// Records received before this are past `maxAge`; none when there is no age limit, or
// when the limit reaches back before 1970 (no record is that old). No step can overflow:
// the age is compared in seconds before it is turned into microseconds.
std::optional<int64_t> ReceivedBefore(int64_t nowUs, std::chrono::seconds maxAge) {
  constexpr int64_t UsPerSecond = 1000000;
  if (maxAge.count() <= 0 || nowUs <= 0 || maxAge.count() >= nowUs / UsPerSecond) return std::nullopt;
  return nowUs - maxAge.count() * UsPerSecond;
}

// The longest wait between two tries of a batch another writer keeps out.
constexpr auto MaxBusyBackoff = std::chrono::milliseconds(100);

}  // namespace

TRecordStore::TRecordStore(std::string store, TStoreOptions options, TStatusHandler onStatus)
    : FStore(std::move(store)),
      FOptions(Usable(options)),
      FOnStatus(std::move(onStatus)),
      FQueue(FOptions.MaxQueued, FOptions.MaxQueuedBytes, QueuedBytes) {
  std::string error;
  FWriter = OpenStoreWriter(FStore, FOptions, error);
  if (!FWriter) {
    FStats.Errors = 1;
    Report(true, "record store " + FStore + ": " + error);
  }
  FReader = std::make_unique<TRecordReader>(FStore);
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "record-store");
    // Linux keeps a nice value per thread; raising it needs no privilege.
    if (FOptions.WriterNice > 0)
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ::getpriority(PRIO_PROCESS, 0) + FOptions.WriterNice);
    Run();
  });
}

TRecordStore::~TRecordStore() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FDone.notify_all();
  // Close refuses later records and hands back the queued ones: they are written here,
  // once the writer has stopped, so nothing queued is lost at close.
  std::deque<TReceivedRecord> left = FQueue.Close();
  FThread.join();
  std::vector<TReceivedRecord> rest(std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
  if (!rest.empty()) WriteTaken(rest);
}

bool TRecordStore::Add(TReceivedRecord record) {
  if (record.ReceivedUs == 0) record.ReceivedUs = NowUs();
  return FQueue.Push(std::move(record)) == rtl::TPushResult::Queued;
}

bool TRecordStore::Flush(std::chrono::milliseconds limit) {
  const uint64_t target = FQueue.Accepted();
  std::unique_lock lock(FLock);
  return FDone.wait_for(lock, limit, [&] { return FHandled >= target && !FRetentionPending; });
}

TStoreStats TRecordStore::Stats() const {
  TStoreStats s;
  {
    std::lock_guard lock(FLock);
    s = FStats;
  }
  s.Added = FQueue.Accepted();
  s.Dropped = FQueue.Dropped();
  return s;
}

void TRecordStore::Report(bool failing, const std::string& text) {
  FFailing = failing;
  if (FOnStatus) FOnStatus(TStoreEvent{failing, text});
}

void TRecordStore::Run() {
  std::vector<TReceivedRecord> batch;
  bool retentionPending = false;
  const auto idle = std::chrono::duration_cast<std::chrono::microseconds>(FOptions.RetentionInterval);
  while (FQueue.TakeBatch(batch, FOptions.MaxBatch, FOptions.BatchDelay, retentionPending ? std::chrono::microseconds(0) : idle)) {
    retentionPending = WriteTaken(batch);
    batch.clear();
  }
  std::lock_guard lock(FLock);
  FRetentionPending = false;  // nothing is left to flush once the writer stopped
}

bool TRecordStore::WriteTaken(const std::vector<TReceivedRecord>& taken) {
  const std::span<const TReceivedRecord> all(taken);
  for (size_t from = 0; from < all.size(); from += FOptions.MaxBatch)
    WriteBatch(all.subspan(from, std::min(FOptions.MaxBatch, all.size() - from)));
  const bool retentionPending = EnforceRetention();
  {
    std::lock_guard lock(FLock);
    FHandled += taken.size();
    FRetentionPending = retentionPending;
  }
  FDone.notify_all();
  return retentionPending;
}

// Writes the batch again while another writer keeps the file; once the store is closing,
// for at most CloseBusyLimit. The result is the last try's.
TBatchResult TRecordStore::WriteWhileBusy(std::span<const TReceivedRecord> batch) {
  auto backoff = std::chrono::milliseconds(1);
  std::optional<std::chrono::steady_clock::time_point> closingSince;
  for (;;) {
    TBatchResult result = FWriter->Write(batch);
    if (!result.Busy) return result;
    if (!FFailing) Report(true, "record store " + FStore + ": waiting for another writer");
    std::unique_lock lock(FLock);
    const auto now = std::chrono::steady_clock::now();
    if (FStop && !closingSince) closingSince = now;
    if (closingSince && now - *closingSince >= FOptions.CloseBusyLimit) return result;
    const bool stopping = FStop;
    FDone.wait_for(lock, backoff, [&] { return FStop != stopping; });
    backoff = std::min(backoff * 2, MaxBusyBackoff);
  }
}

void TRecordStore::WriteBatch(std::span<const TReceivedRecord> batch) {
  TBatchResult result;
  if (FWriter)
    result = WriteWhileBusy(batch);
  else
    result.Error = "closed";
  const uint64_t failed = batch.size() - result.Written - result.Refused;
  {
    std::lock_guard lock(FLock);
    FStats.Written += result.Written;
    FStats.Amended += result.Amended;
    FStats.Refused += result.Refused;
    FStats.Failed += failed;
    if (failed > 0 && FWriter) ++FStats.Errors;
  }
  if (failed > 0 && FWriter && (!FFailing || result.Busy)) {
    Report(true, "record store " + FStore + ": " +
                     (result.Busy ? std::string("another writer kept the file past the close") : result.Error));
  } else if (failed == 0 && FFailing) {
    Report(false, "record store " + FStore + ": writing again");
  }
}

// One step of retention: removes at most RetentionBatch records past each limit. True when
// more are left to remove.
bool TRecordStore::EnforceRetention() {
  if (!FWriter) return false;
  const TRetentionStep step{FOptions.MaxRecords, ReceivedBefore(NowUs(), FOptions.MaxAge), FOptions.RetentionBatch};
  if (step.MaxRecords == 0 && !step.ReceivedBeforeUs) return false;
  const TRetentionResult result = FWriter->RemoveOld(step);
  {
    std::lock_guard lock(FLock);
    FStats.Removed += result.Removed;
    if (!result.Error.empty()) ++FStats.Errors;
  }
  if (!result.Error.empty() && !FFailing) Report(true, "record store " + FStore + ": retention: " + result.Error);
  return result.More;
}

}  // namespace logstore
