#pragma once
// What the logger benchmarks share: a broker that drains what it gets, the process-wide
// logger connected to it once, the other threads' CPU time per record, the wait for the
// queue to empty between runs, and the peer: an asynchronous logger with a null sink.
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"
#include "counting_router.h"

namespace bench_logger {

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

inline DrainingBroker& broker() {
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
inline void reportOtherThreads(benchmark::State& state, const std::map<std::string, int64_t>& before) {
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
inline void waitForTheQueueToEmpty() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (CloudLog::Logger() && CloudLog::Logger()->QueuedMessages() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bench_zmq::WaitUntilQuiet([] { return broker().received.load(std::memory_order_relaxed); },
                            std::chrono::milliseconds(20), std::chrono::seconds(30));
}

inline std::shared_ptr<spdlog::logger> peerLogger() {
  static auto logger = [] {
    spdlog::init_thread_pool(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    return std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(),
                                                  spdlog::async_overflow_policy::overrun_oldest);
  }();
  return logger;
}

}  // namespace bench_logger
