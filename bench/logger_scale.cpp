// The logger under many logging threads: 1, 2 and 4 threads calling vrid.Send at once, every
// record delivered to a router and none dropped, against raw libzmq: the same frames (one
// record encoded once, its checksum frame worked out once) sent with zmq_send on one DEALER
// socket per thread, in a libzmq context of their own like the logger's, to the same kind of
// router. Each iteration sends a fixed number of records in all and ends when the router has
// every one of them. Counters give the CPU time per record of the logging threads
// ("caller_ns"), the logger's worker ("worker_ns"), libzmq's I/O threads of both sides
// ("io_ns") and the router ("router_ns"), to show where each side's time goes.
#include <benchmark/benchmark.h>
#include <zmq.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"
#include "cloudlog/murmur_hash.h"
#include "counting_router.h"

namespace {

constexpr int kRecordsPerIteration = 20000;

using bench_zmq::TCountingRouter;

void* context() {
  static void* ctx = zmq_ctx_new();
  return ctx;
}

TCountingRouter& loggerRouter() {
  static auto* r = [] {
    applog::StartModules();
    auto* router = new TCountingRouter(context());
    std::string port = router->Endpoint().substr(router->Endpoint().rfind(':') + 1);
    applog::vrid().Init("127.0.0.1", "bench", std::stoi(port));
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Info);
    return router;
  }();
  return *r;
}

// Runs body(t) on `threads` threads; returns their CPU time in all (nanoseconds).
int64_t runThreads(int threads, const std::function<void(int)>& body) {
  std::atomic<int64_t> cpu{0};
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t)
    all.emplace_back([&, t] {
      int64_t start = bench_zmq::ThreadCpuNs();
      body(t);
      cpu += bench_zmq::ThreadCpuNs() - start;
    });
  for (auto& t : all) t.join();
  return cpu.load();
}

// Counters of CPU time per record: the logging threads' and the named threads' own.
class TCpuCounters {
 public:
  TCpuCounters() : before_(bench_zmq::ThreadCpu()) {}
  void AddCallers(int64_t ns) { callers_ += ns; }
  void Report(benchmark::State& state, int64_t records) const {
    if (records <= 0) return;
    auto per = bench_zmq::CpuPerItem(before_, bench_zmq::ThreadCpu(), records);
    double io = 0;
    for (const auto& [name, ns] : per)
      if (name.rfind("ZMQbg/IO", 0) == 0) io += ns;
    state.counters["caller_ns"] = static_cast<double>(callers_) / static_cast<double>(records);
    state.counters["worker_ns"] = per["TZMQProtocol"];
    state.counters["io_ns"] = io;
    state.counters["router_ns"] = per["router"];
  }

 private:
  std::map<std::string, int64_t> before_;
  int64_t callers_ = 0;
};

void BM_Logger_Threads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  TCountingRouter& router = loggerRouter();
  // Whatever was logged before (start-up, earlier runs) arrives first.
  applog::vrid().Send("label", 0, applog::xWarn);
  bench_zmq::WaitUntilQuiet([&] { return router.Count(); }, std::chrono::milliseconds(50), std::chrono::seconds(2));
  int64_t expected = router.Count();
  const uint64_t droppedBefore = cloudlog::CloudLog::Logger()->DroppedCount();
  TCpuCounters cpu;
  for (auto _ : state) {
    cpu.AddCallers(runThreads(threads, [&](int t) {
      for (int i = t; i < kRecordsPerIteration; i += threads) applog::vrid().Send("label", i, applog::xWarn);
    }));
    expected += kRecordsPerIteration;
    if (!router.WaitFor(expected)) state.SkipWithError("records missing");
  }
  state.counters["dropped"] = static_cast<double>(cloudlog::CloudLog::Logger()->DroppedCount() - droppedBefore);
  state.SetItemsProcessed(state.iterations() * kRecordsPerIteration);
  cpu.Report(state, static_cast<int64_t>(state.iterations()) * kRecordsPerIteration);
}
BENCHMARK(BM_Logger_Threads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// One record as the logger puts it on the wire: delimiter, command byte, service, record,
// and the checksum over those four.
struct TFrames {
  std::string service = "bench";
  uint8_t command = 5;  // ClientMessage
  cloudlog::TBytes record;
  std::array<uint8_t, 4> trailer{};
  TFrames() {
    cloudlog::TLogMessageProtocol r;
    r.MessageText = "label = 12345";
    r.Level = 2;
    r.ProcessId = 1;
    r.AppName = "bench_logger_scale";
    r.TimeStamp = 46000.5;
    r.ClientID = 46000.5;
    r.LogClass = "";
    r.DataFormat = cloudlog::LOG_FORMAT_NONE;
    record = cloudlog::Encode(r);
    cloudlog::TMurmurHash2A sum;
    sum.Add(&command, 1);
    sum.Add(service.data(), service.size());
    sum.Add(record.data(), record.size());
    trailer = cloudlog::ChecksumTrailer(sum.Finish());
  }
};

void BM_Peer_ZmqThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  TCountingRouter router(context());
  const TFrames frames;
  // The senders' own context, as the logger has its own: a program that logs and its
  // broker never share libzmq's I/O thread.
  void* senders = zmq_ctx_new();
  std::vector<void*> dealers;
  for (int t = 0; t < threads; ++t) {
    void* d = zmq_socket(senders, ZMQ_DEALER);
    int linger = 0;
    zmq_setsockopt(d, ZMQ_LINGER, &linger, sizeof linger);
    zmq_connect(d, router.Endpoint().c_str());
    dealers.push_back(d);
  }
  int64_t expected = 0;
  TCpuCounters cpu;
  for (auto _ : state) {
    cpu.AddCallers(runThreads(threads, [&](int t) {
      void* d = dealers[static_cast<size_t>(t)];
      for (int i = t; i < kRecordsPerIteration; i += threads) {
        zmq_send(d, "", 0, ZMQ_SNDMORE);
        zmq_send(d, &frames.command, 1, ZMQ_SNDMORE);
        zmq_send(d, frames.service.data(), frames.service.size(), ZMQ_SNDMORE);
        zmq_send(d, frames.record.data(), frames.record.size(), ZMQ_SNDMORE);
        zmq_send(d, frames.trailer.data(), frames.trailer.size(), 0);
      }
    }));
    expected += kRecordsPerIteration;
    if (!router.WaitFor(expected)) state.SkipWithError("records missing");
  }
  cpu.Report(state, static_cast<int64_t>(state.iterations()) * kRecordsPerIteration);
  for (void* d : dealers) zmq_close(d);
  zmq_ctx_term(senders);
  state.SetItemsProcessed(state.iterations() * kRecordsPerIteration);
}
BENCHMARK(BM_Peer_ZmqThreads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
