// The caller's cost of a logger call: filtered out, sent to a connected broker, and the
// first record after a change of broker, against the same calls on a widely used
// asynchronous logger with a null sink.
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

namespace {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;

// A Router that drains everything it receives on its own thread.
struct DrainingBroker {
  cloudlog::TZContext ctx;
  cloudlog::TZSocket router{ctx, cloudlog::TZSocketType::Router};
  std::string endpoint;
  std::atomic<bool> stop{false};
  std::thread thread;
  DrainingBroker() {
    router.Bind("tcp://127.0.0.1:*");
    endpoint = router.LastEndpoint();
    thread = std::thread([this] {
      while (!stop)
        if (router.Poll(cloudlog::TZSocketPoll::Input, 20) == cloudlog::TZSocketPollResult::Available)
          router.Receive();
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
  for (auto _ : state) applog::vrid().Send("label", 42, applog::xWarn);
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
  for (auto _ : state) logger->warn("{} = {}", "label", 42);
}
BENCHMARK(BM_Peer_Sent);

}  // namespace

BENCHMARK_MAIN();
