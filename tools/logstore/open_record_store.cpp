#include <algorithm>

#include "pg_record_store.h"
#include "record_store.h"

namespace logstore {

namespace {

TPgStoreOptions PgOptionsOf(const TStoreOptions& o) {
  TPgStoreOptions p;
  p.MaxQueued = o.MaxQueued;
  p.MaxQueuedBytes = o.MaxQueuedBytes;
  p.MaxBatch = o.MaxBatch;
  p.BatchDelay = o.BatchDelay;
  // Partitions are whole days: an age in between keeps the day it reaches into.
  if (o.MaxAge.count() > 0) p.MaxAge = std::chrono::ceil<std::chrono::days>(o.MaxAge);
  p.MaxRecords = o.MaxRecords;
  // The file store looks every second for old records; here a look drops whole days.
  p.RetentionInterval = std::max(o.RetentionInterval, std::chrono::milliseconds(60000));
  p.BrokerLater = true;
  return p;
}

// The PostgreSQL store behind the common face, with a TRecordReader over the same URI.
class TPgStoreFace final : public IRecordStore {
 public:
  TPgStoreFace(const std::string& uri, const TPgStoreOptions& options, TStoreStatusHandler onStatus)
      : FStore(uri, options, std::move(onStatus)), FReader(uri) {}

  bool Add(TReceivedRecord record) override { return FStore.Add(std::move(record)); }
  bool Flush(std::chrono::milliseconds limit) override { return FStore.Flush(limit); }
  bool Open() const override { return FStore.Open(); }
  TStoreStats Stats() const override { return FStore.Stats(); }
  const TRecordReader& Reader() const override { return FReader; }
  std::vector<TProgramSequence> LastSequences(TQueryStatus* status) const override {
    return FReader.LastSequences(status);
  }
  void SetBroker(const std::string& host, const std::string& endpoint) override { FStore.SetBroker(host, endpoint); }
  int32_t BrokerId() const override { return FStore.BrokerId(); }

 private:
  TPgRecordStore FStore;
  TRecordReader FReader;
};

}  // namespace

std::unique_ptr<IRecordStore> OpenRecordStore(const std::string& store, const TStoreOptions& options,
                                              TStoreStatusHandler onStatus) {
  if (IsPgUri(store)) return std::make_unique<TPgStoreFace>(store, PgOptionsOf(options), std::move(onStatus));
  return std::make_unique<TRecordStore>(store, options, std::move(onStatus));
}

}  // namespace logstore
