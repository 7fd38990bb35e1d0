// The caller's cost of a logger call: filtered out, sent to a connected broker, and the
// first record after a change of broker, against the same calls on a widely used
// asynchronous logger with a null sink. The sent benchmarks report the CPU time per record of
// the process's other threads (the logger's worker, libzmq's I/O threads, the in-process
// broker; the peer's pool thread): what the caller's wall time waits on when two cores are
// shared.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"
#include "counting_router.h"

namespace {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;

// A Router that drains everything it receives on its own thread.
struct DrainingBroker {
  cloudlog::TZContext ctx;
  cloudlog::TZSocket router{ctx, cloudlog::TZSocketType::Router};
  std::string endpoint;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> received{0};
  std::thread thread;
  DrainingBroker() {
    router.Bind("tcp://127.0.0.1:*");
    endpoint = router.LastEndpoint();
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "broker");
      while (!stop)
        if (router.Poll(cloudlog::TZSocketPoll::Input, 20) == cloudlog::TZSocketPollResult::Available) {
          router.Receive();
          received.fetch_add(1, std::memory_order_relaxed);
        }
    });
  }
  ~DrainingBroker() {
    stop = true;
    thread.join();
  }
};

DrainingBroker& broker() {
  static auto* b = [] {
    applog::StartModules();
    auto* d = new DrainingBroker;
    std::string port = d->endpoint.substr(d->endpoint.rfind(':') + 1);
    applog::vrid().Init("127.0.0.1", "bench", std::stoi(port));
    return d;
  }();
  return *b;
}

// Counters of CPU time per iteration, in nanoseconds, of the other threads by name (the
// calling thread, the main one, is left out).
void reportOtherThreads(benchmark::State& state, const std::map<std::string, int64_t>& before) {
  auto per = bench_zmq::CpuPerItem(before, bench_zmq::ThreadCpu(), static_cast<int64_t>(state.iterations()));
  double io = 0;
  for (const auto& [name, ns] : per)
    if (name.rfind("ZMQbg/IO", 0) == 0) io += ns;
  state.counters["worker_ns"] = per["TZMQProtocol"];
  state.counters["io_ns"] = io;
  state.counters["broker_ns"] = per["broker"];
  double pool = 0;
  for (const auto& [name, ns] : per)  // the peer's pool thread keeps the program's name
    if (name.rfind("bench_logger", 0) == 0) pool += ns;
  state.counters["pool_ns"] = pool;
}

// Untimed, after a loop that filled the logger's queue: the worker, libzmq and the broker
// finish with it here, so that they take no CPU from whatever is measured next (the
// benchmarks' repetitions run in a random order). Done when the queue is empty and the
// broker has received nothing for a while.
void waitForTheQueueToEmpty() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (CloudLog::Logger() && CloudLog::Logger()->QueuedMessages() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bench_zmq::WaitUntilQuiet([] { return broker().received.load(std::memory_order_relaxed); },
                            std::chrono::milliseconds(20), std::chrono::seconds(30));
}

void BM_Vrid_Filtered(benchmark::State& state) {
  broker();
  CloudLog::SetLogLevel(TLogLevel::Error);  // Warning is below: dropped after counting
  for (auto _ : state) applog::vrid().Send("label", 42, applog::xWarn);
  CloudLog::SetLogLevel(TLogLevel::Info);
}
BENCHMARK(BM_Vrid_Filtered);

void BM_Vrid_SentToBroker(benchmark::State& state) {
  broker();
  CloudLog::SetLogLevel(TLogLevel::Info);
  const auto before = bench_zmq::ThreadCpu();
  for (auto _ : state) applog::vrid().Send("label", 42, applog::xWarn);
  reportOtherThreads(state, before);
  waitForTheQueueToEmpty();
}
BENCHMARK(BM_Vrid_SentToBroker);

// The caller's time for one record, timed alone: after a change of broker (Arg 1, the
// broker alternates between two) next to an ordinary record (Arg 0). The change itself is
// not timed; the record after it must not wait for the new connection.
void BM_Vrid_FirstRecord(benchmark::State& state) {
  static auto* other = new DrainingBroker;
  const std::string endpoints[2] = {broker().endpoint, other->endpoint};
  const bool change = state.range(0) != 0;
  CloudLog::SetLogLevel(TLogLevel::Info);
  size_t turn = 0;
  for (auto _ : state) {
    if (change) CloudLog::SetBroker(endpoints[++turn % 2]);
    auto start = std::chrono::steady_clock::now();
    applog::vrid().Send("label", 42, applog::xWarn);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  CloudLog::SetBroker(broker().endpoint);
}
BENCHMARK(BM_Vrid_FirstRecord)->Arg(0)->Arg(1)->UseManualTime()->Iterations(2000);

std::shared_ptr<spdlog::logger> peerLogger() {
  static auto logger = [] {
    spdlog::init_thread_pool(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    return std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(),
                                                  spdlog::async_overflow_policy::overrun_oldest);
  }();
  return logger;
}

void BM_Peer_Filtered(benchmark::State& state) {
  auto logger = peerLogger();
  logger->set_level(spdlog::level::err);
  for (auto _ : state) logger->warn("{} = {}", "label", 42);
}
BENCHMARK(BM_Peer_Filtered);

void BM_Peer_Sent(benchmark::State& state) {
  auto logger = peerLogger();
  logger->set_level(spdlog::level::trace);
  const auto before = bench_zmq::ThreadCpu();
  for (auto _ : state) logger->warn("{} = {}", "label", 42);
  reportOtherThreads(state, before);
}
BENCHMARK(BM_Peer_Sent);

}  // namespace

BENCHMARK_MAIN();
