// The desktop viewer under a stream: several programs send records at a fixed total rate
// (100,000 a second by default) to a viewer window running its event loop offscreen. The
// records are decoded, stored and shown; measured are the longest pass of the GUI thread's
// event loop while the stream runs, the rate records reach the store and the view, and
// what was dropped. The peer is the terminal viewer's broker alone (no window, no store)
// under the same stream: it shows what receiving and decoding cost by themselves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "korvane/cloudlog/cloud_logger.h"
#include "logbroker/log_view_broker.h"
#include "logstore/record_store.h"
#include "vrid/main_window.h"
#include "vrid/record_feed.h"
#include "vrid/record_model.h"
#include "vrid/records_pane.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Rate = 100000;       // records a second, all programs together
constexpr auto StreamTime = 3s;    // how long they send
constexpr auto SettleLimit = 60s;  // for everything sent to arrive and be stored

const char* const Classes[] = {"TNet", "TDisk", "TCache", "TAuth", "TQueue", "TParser"};

// Programs sending `Rate` records a second between them, each through its own logger (its
// own connection), paced in 1 ms steps, from threads of their own.
class TSenders {
 public:
  TSenders(const std::string& endpoint, int programs) : FPrograms(programs) {
    for (int p = 0; p < programs; ++p) {
      auto logger = std::make_unique<cloudlog::TCloudLogger>();
      logger->SetMaxQueuedMessages(Rate);
      logger->SetBroker(endpoint);
      FLoggers.push_back(std::move(logger));
    }
  }
  ~TSenders() {
    for (auto& t : FThreads) t.join();
  }
  void Start() {
    for (int p = 0; p < FPrograms; ++p) FThreads.emplace_back([this, p] { Send(*FLoggers[static_cast<size_t>(p)], p); });
  }
  uint64_t Sent() const { return FSent.load(); }
  void Join() {
    for (auto& t : FThreads) t.join();
    FThreads.clear();
  }

 private:
  void Send(cloudlog::TCloudLogger& logger, int program) {
    const int perProgram = Rate / FPrograms;
    const auto start = Clock::now();
    uint64_t sent = 0;
    for (auto step = start; step - start < StreamTime; step += 1ms) {
      std::this_thread::sleep_until(step);
      const auto due = static_cast<uint64_t>(perProgram * std::chrono::duration<double>(step + 1ms - start).count());
      for (; sent < due; ++sent)
        logger.Send("bench", "request " + std::to_string(sent) + " served in " + std::to_string(sent % 97) + " ms",
                    static_cast<int32_t>(sent % 4), 0, {}, Classes[(sent + static_cast<uint64_t>(program)) % 6], {});
    }
    FSent += sent;
  }

  int FPrograms;
  std::vector<std::unique_ptr<cloudlog::TCloudLogger>> FLoggers;
  std::vector<std::thread> FThreads;
  std::atomic<uint64_t> FSent{0};
};

struct TPasses {
  std::chrono::microseconds Longest{0};  // the longest the loop was busy past a tick's time
  uint64_t Count = 0;
  uint64_t Over50ms = 0;
};

constexpr auto TickInterval = 5ms;

// Runs the event loop until `done` holds or the limit passes. A precise 5 ms timer ticks
// meanwhile: how late a tick comes is how long the loop was busy with something else,
// so the longest lateness is the longest pass. The loop itself waits for events (a
// zero-interval timer would keep the GUI thread busy and take a core from the store).
template <class Done>
TPasses RunEventLoop(Done done, std::chrono::seconds limit) {
  TPasses passes;
  QEventLoop loop;
  auto last = Clock::now();
  const auto deadline = last + limit;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(TickInterval);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - last - TickInterval);
    passes.Longest = std::max(passes.Longest, late);
    ++passes.Count;
    if (late > 50ms) ++passes.Over50ms;
    last = now;
    if (done() || now > deadline) loop.quit();
  });
  tick.start();
  loop.exec();
  return passes;
}

std::string BenchStore() {
  return (fs::temp_directory_path() / ("korvane-bench-vrid-" + std::to_string(::getpid()) + ".db")).string();
}

void RemoveStore(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

void BM_ViewerIngest(benchmark::State& state) {
  const int programs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::string store = BenchStore();
    RemoveStore(store);
    vrid::TVridOptions options;
    options.Bind = "tcp://127.0.0.1:*";
    options.StorePath = store;
    {
      vrid::TMainWindow window(options);
      window.show();
      if (!window.Listening()) {
        state.SkipWithError("the viewer could not bind");
        return;
      }
      // The window settles first (its first layout, the store's empty history): the stream's
      // passes are what is measured.
      RunEventLoop([] { return false; }, std::chrono::seconds(1));
      TSenders senders(window.Endpoint(), programs);
      const auto start = Clock::now();
      senders.Start();
      std::atomic<bool> sent{false};
      std::thread joiner([&] {
        senders.Join();
        sent = true;
      });
      const TPasses passes = RunEventLoop(
          [&] {
            return sent && window.Store()->Stats().Written + window.Store()->Stats().Dropped >= senders.Sent() &&
                   window.Broker().Records() >= senders.Sent();
          },
          std::chrono::duration_cast<std::chrono::seconds>(StreamTime + SettleLimit));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      joiner.join();
      // Until every record is shown too.
      RunEventLoop([&] { return window.Feed().Queued() == 0; }, std::chrono::seconds(30));
      const logstore::TStoreStats s = window.Store()->Stats();
      state.counters["sent"] = static_cast<double>(senders.Sent());
      state.counters["received"] = static_cast<double>(window.Broker().Records());
      state.counters["stored"] = static_cast<double>(s.Written);
      state.counters["store_dropped"] = static_cast<double>(s.Dropped);
      state.counters["shown"] = static_cast<double>(window.Records().Model().rowCount());
      state.counters["view_dropped"] = static_cast<double>(window.Feed().Dropped());
      state.counters["stored_per_s"] = static_cast<double>(s.Written) / seconds;
      state.counters["longest_busy_ms"] = static_cast<double>(passes.Longest.count()) / 1000.0;
      state.counters["ticks"] = static_cast<double>(passes.Count);
      state.counters["ticks_late_over_50ms"] = static_cast<double>(passes.Over50ms);
    }
    RemoveStore(store);
  }
}
BENCHMARK(BM_ViewerIngest)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the broker alone receives and decodes the same stream, nothing else.
void BM_BrokerAloneIngest(benchmark::State& state) {
  const int programs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    logview::TLogViewBroker broker(false, {}, nullptr);
    if (!broker.Bind("tcp://127.0.0.1:*", cloudlog::TZSocketType::Router)) {
      state.SkipWithError("the broker could not bind");
      return;
    }
    TSenders senders(broker.BoundEndpoint(), programs);
    const auto start = Clock::now();
    senders.Start();
    senders.Join();
    const auto deadline = Clock::now() + SettleLimit;
    while (broker.Records() < senders.Sent() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["sent"] = static_cast<double>(senders.Sent());
    state.counters["received"] = static_cast<double>(broker.Records());
    state.counters["received_per_s"] = static_cast<double>(broker.Records()) / seconds;
  }
}
BENCHMARK(BM_BrokerAloneIngest)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
