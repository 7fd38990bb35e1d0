// The caller's cost of a logger call: filtered out, sent to a connected broker, and the
// first record after a change of broker, against the same calls on a widely used
// asynchronous logger with a null sink. The sent benchmarks report the CPU time per record of
// the process's other threads (the logger's worker, libzmq's I/O threads, the in-process
// broker; the peer's pool thread): what the caller's wall time waits on when two cores are
// shared.
#include <benchmark/benchmark.h>

#include "logger_peers.h"

namespace {

using namespace bench_logger;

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
