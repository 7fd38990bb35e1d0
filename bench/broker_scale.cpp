// The broker's side under many client programs: records per second a router receives from
// 1, 10 and 100 broker clients (each its own TCloudLogger, so its own connection and worker)
// sending at once. Two sender threads drive the clients in turns; each iteration sends a
// fixed number of records in all and ends when the router has every one of them. Counters
// give the CPU time per record of the sender threads ("sender_ns"), the clients' workers
// ("worker_ns"), libzmq's I/O threads ("io_ns") and the router ("router_ns").
#include <benchmark/benchmark.h>
#include <zmq.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/log_records.h"
#include "counting_router.h"

namespace {

constexpr int kRecordsPerIteration = 20000;
constexpr int kSenderThreads = 2;

using bench_zmq::TCountingRouter;

void BM_Broker_Clients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  TCountingRouter router;
  std::vector<std::unique_ptr<cloudlog::TCloudLogger>> loggers;
  for (int i = 0; i < clients; ++i) {
    loggers.push_back(std::make_unique<cloudlog::TCloudLogger>());
    loggers.back()->SetBroker(router.Endpoint());
  }
  // Every client connected: one record each, all received.
  for (auto& l : loggers) l->Send("bench", "hello", 3, cloudlog::LOG_FORMAT_NONE, {}, "", {});
  if (!router.WaitFor(clients)) state.SkipWithError("clients did not connect");
  int64_t expected = clients;
  const std::string text = "label = 42";
  const auto cpuBefore = bench_zmq::ThreadCpu();
  std::atomic<int64_t> senderCpu{0};
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenderThreads; ++t)
      senders.emplace_back([&, t] {
        int64_t start = bench_zmq::ThreadCpuNs();
        for (int i = t; i < kRecordsPerIteration; i += kSenderThreads)
          loggers[static_cast<size_t>(i % clients)]->Send("bench", text, 3, cloudlog::LOG_FORMAT_NONE, {}, "", {});
        senderCpu += bench_zmq::ThreadCpuNs() - start;
      });
    for (auto& s : senders) s.join();
    expected += kRecordsPerIteration;
    if (!router.WaitFor(expected)) state.SkipWithError("records missing");
  }
  uint64_t dropped = 0;
  for (auto& l : loggers) dropped += l->DroppedCount();
  state.counters["dropped"] = static_cast<double>(dropped);
  state.SetItemsProcessed(state.iterations() * kRecordsPerIteration);
  const int64_t records = static_cast<int64_t>(state.iterations()) * kRecordsPerIteration;
  if (records > 0) {
    auto per = bench_zmq::CpuPerItem(cpuBefore, bench_zmq::ThreadCpu(), records);
    double io = 0;
    for (const auto& [name, ns] : per)
      if (name.rfind("ZMQbg/IO", 0) == 0) io += ns;
    state.counters["sender_ns"] = static_cast<double>(senderCpu.load()) / static_cast<double>(records);
    state.counters["worker_ns"] = per["TZMQProtocol"];
    state.counters["io_ns"] = io;
    state.counters["router_ns"] = per["router"];
  }
}
BENCHMARK(BM_Broker_Clients)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
