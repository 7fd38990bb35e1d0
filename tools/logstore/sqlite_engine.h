#pragma once
// The SQLite engine of the record store: one file in WAL mode, shared by any number of
// writers (in this process or others) and readers. A writer takes each batch's ids inside
// its write transaction, so ids are unique and only grow across every writer of the file;
// a writer that finds another one's lock reports the batch Busy. Readers query on pooled
// connections of their own and never change the file. Threading as in store_engine.h.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sqlite_handle.h"
#include "store_engine.h"

namespace logstore {

class TSqliteStoreWriter final : public IStoreWriter {
 public:
  // Opens (or makes, or upgrades) the store file; false with the reason in Error().
  bool Open(const std::string& path, const TStoreOptions& options);
  const std::string& Error() const { return FDb.Error(); }

  TBatchResult Write(std::span<const TReceivedRecord> batch) override;
  TRetentionResult RemoveOld(const TRetentionStep& step) override;

 private:
  bool LimitSize(uint64_t maxBytes);
  bool IdOf(TSqlStatement& s, int64_t& id);
  int64_t Run(TSqlStatement& s);
  bool SavePrograms(std::span<const TReceivedRecord> batch, const std::vector<uint8_t>& stored);
  void Abandon(TBatchResult& result);

  TSqlDb FDb;
  TSqlStatement FInsert;
  TSqlStatement FFirstId;
  TSqlStatement FLastId;
  TSqlStatement FRemoveUpTo;       // ids at or below ?1
  TSqlStatement FRemoveOlderThan;  // up to ?2 records received before ?1, oldest first
  TSqlStatement FSaveIssuedId;
  TSqlStatement FSaveProgram;
  std::string FScratch;  // a cut text while it is bound
};

class TSqliteRecordSource final : public IRecordSource {
 public:
  // Checks the file; false with the reason in Error().
  bool Open(const std::string& path);
  const std::string& Error() const { return FError; }

  bool TextIndexed() const override { return FTextIndexed; }
  TQueryStatus Query(const TRecordQuery& query, const std::function<bool(const TStoredRecord&)>& each) const override;
  TQueryStatus LastSequences(std::vector<TProgramSequence>& out) const override;

 private:
  // Runs `sql` with `bind`, handing each row to `each`, on a pooled connection.
  template <class TBind, class TEach>
  TQueryStatus RunOnPooled(const std::string& sql, TBind bind, TEach each) const;
  std::unique_ptr<TSqlDb> TakeConnection(std::string& error) const;
  void GiveBack(std::unique_ptr<TSqlDb> db) const;

  std::string FPath;
  std::string FError;
  int64_t FLayout = 0;
  bool FTextIndexed = false;
  mutable std::mutex FPoolLock;
  mutable std::vector<std::unique_ptr<TSqlDb>> FPool;  // idle connections, guarded by FPoolLock
};

}  // namespace logstore
