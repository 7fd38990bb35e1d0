// The format calls against the peer's: a call held back by the level with three arguments,
// and one sent (to a connected broker here, to a null sink behind the peer's asynchronous
// queue there). The sent rows report the other threads' CPU time per record as
// logger_send does.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "korvane/log/format.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_registry.h"
#include "logger_peers.h"

namespace {

using namespace bench_logger;

applog::tLogTest& classLog() {
  static applog::tLogTest& log = [&]() -> applog::tLogTest& {
    broker();
    applog::SetClassSetting("TBenchFormat", true, applog::fmtlog::kDebug);
    return applog::vridCFG("TBenchFormat");
  }();
  return log;
}

void BM_Format_Filtered(benchmark::State& state) {
  rtl::TClassLog& log = classLog();
  CloudLog::SetLogLevel(TLogLevel::Error);
  int rpm = 3000;
  double bar = 2.5;
  for (auto _ : state) {
    KORVANE_INFO(log, "rpm {} at {:.1f} bar, {}", rpm, bar, "feed");
    benchmark::DoNotOptimize(rpm);
  }
  CloudLog::SetLogLevel(TLogLevel::Info);
}
BENCHMARK(BM_Format_Filtered);

void BM_PeerFormat_Filtered(benchmark::State& state) {
  auto logger = peerLogger();
  logger->set_level(spdlog::level::err);
  int rpm = 3000;
  double bar = 2.5;
  for (auto _ : state) {
    SPDLOG_LOGGER_INFO(logger, "rpm {} at {:.1f} bar, {}", rpm, bar, "feed");
    benchmark::DoNotOptimize(rpm);
  }
}
BENCHMARK(BM_PeerFormat_Filtered);

void BM_Format_Sent(benchmark::State& state) {
  rtl::TClassLog& log = classLog();
  CloudLog::SetLogLevel(TLogLevel::Info);
  int rpm = 3000;
  double bar = 2.5;
  const auto before = bench_zmq::ThreadCpu();
  for (auto _ : state) KORVANE_INFO(log, "rpm {} at {:.1f} bar, {}", rpm, bar, "feed");
  reportOtherThreads(state, before);
  waitForTheQueueToEmpty();
}
BENCHMARK(BM_Format_Sent);

void BM_PeerFormat_Sent(benchmark::State& state) {
  auto logger = peerLogger();
  logger->set_level(spdlog::level::trace);
  int rpm = 3000;
  double bar = 2.5;
  const auto before = bench_zmq::ThreadCpu();
  for (auto _ : state) SPDLOG_LOGGER_INFO(logger, "rpm {} at {:.1f} bar, {}", rpm, bar, "feed");
  reportOtherThreads(state, before);
}
BENCHMARK(BM_PeerFormat_Sent);

}  // namespace

BENCHMARK_MAIN();
