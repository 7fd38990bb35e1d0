#pragma once
// The records the store and viewer benchmarks work on: record i of a run has a few words
// and numbers that vary, one "rare" marker in 1 of 1000, three programs and eight
// classes taking turns. Benchmark code only.
#include <cstdint>
#include <string>
#include <vector>

#include "logstore/stored_record.h"

namespace bench_records {

inline const char* const Classes[] = {"TNet", "TDisk", "TCache", "TAuth", "TQueue", "TParser", "TTimer", "TStore"};
inline const char* const Programs[] = {"server", "worker", "console"};
inline const char* const Words[] = {"request", "served", "cache", "miss", "retry", "node", "client", "session"};

inline logstore::TReceivedRecord MakeRecord(int i) {
  logstore::TReceivedRecord r;
  r.Record.Level = i % 4;
  r.Record.AppName = Programs[i % 3];
  r.Record.LogClass = Classes[(i / 3) % 8];
  r.Record.MessageText = std::string(Words[i % 8]) + " " + std::to_string(i) + " " + Words[(i / 8) % 8] +
                         " in " + std::to_string(i % 97) + " ms from node-" + std::to_string(i % 13) +
                         (i % 1000 == 7 ? " checksum MISMATCH" : "");
  r.Record.TimeStamp = 45000.0 + i / 86400000.0;
  r.Record.ProcessId = 4242;
  r.Service = "svc";
  r.Identity = {0, 0x6B, 0x8B, 0x45, static_cast<uint8_t>(i % 7)};
  r.ReceivedUs = 1700000000000000 + i;
  return r;
}

// Records 0..n-1, each made by `make` (MakeRecord unless told).
template <class Make = decltype(&MakeRecord)>
std::vector<logstore::TReceivedRecord> MakeRecords(int n, Make make = &MakeRecord) {
  std::vector<logstore::TReceivedRecord> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(make(i));
  return out;
}

}  // namespace bench_records
