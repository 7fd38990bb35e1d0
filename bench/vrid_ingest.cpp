// The desktop viewer under a stream: several programs send records at a fixed total rate
// (100,000 a second by default) to a viewer window running its event loop offscreen. The
// programs are threads of a child process (this program started again with --senders), as
// real programs are processes of their own. The records are decoded, stored and shown;
// measured are the longest pass of the GUI thread's event loop while the stream runs, the
// rate records reach the store and the view, what was dropped, and the viewer's CPU time
// per record by thread (the GUI thread, the broker's worker, the store's writer, libzmq's
// I/O). The peer is the terminal viewer's broker alone (no window, no store) under the
// same stream: it shows what receiving and decoding cost by themselves.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "counting_router.h"
#include "korvane/cloudlog/cloud_log.h"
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

// The senders as a child process: this program again, with --senders ENDPOINT PROGRAMS. It
// writes how many records it sent on its standard output when done.
class TSenderProcess {
 public:
  TSenderProcess(const std::string& endpoint, int programs) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string count = std::to_string(programs);
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/proc/self/exe", "bench_vrid_ingest", "--senders", endpoint.c_str(), count.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FOut = out[0];
  }
  ~TSenderProcess() { Wait(); }
  bool Started() const { return FPid > 0; }
  // Waits for the senders to finish; how many records they sent.
  uint64_t Wait() {
    if (FPid <= 0) return FSent;
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(FOut, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(FOut);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
    FSent = text.empty() ? 0 : std::stoull(text);
    return FSent;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  uint64_t FSent = 0;
};

int RunSenders(const char* endpoint, const char* programs) {
  TSenders senders(endpoint, std::atoi(programs));
  senders.Start();
  senders.Join();
  std::printf("%llu", static_cast<unsigned long long>(senders.Sent()));
  return 0;
}

// CPU time of this process's threads by role, in seconds: the GUI thread (the main one),
// the broker's worker, the store's writer, libzmq's I/O threads and the rest.
struct TThreadCpu {
  double Gui = 0, Broker = 0, Store = 0, ZmqIo = 0, Other = 0;
  static TThreadCpu Now() {
    TThreadCpu c;
    for (const auto& [name, ns] : bench_zmq::ThreadCpu()) {
      const double seconds = static_cast<double>(ns) * 1e-9;
      if (name == bench_zmq::kMainThread) c.Gui += seconds;
      else if (name == "TZMQProtocol") c.Broker += seconds;
      else if (name == "record-store") c.Store += seconds;
      else if (name.rfind("ZMQbg", 0) == 0) c.ZmqIo += seconds;
      else c.Other += seconds;
    }
    return c;
  }
  // Per record, in microseconds, of the time since `start`; threads that ended meanwhile
  // are not counted.
  void Report(benchmark::State& state, const TThreadCpu& start, uint64_t records) const {
    const double per = 1e6 / static_cast<double>(std::max<uint64_t>(records, 1));
    state.counters["cpu_us_gui"] = (Gui - start.Gui) * per;
    state.counters["cpu_us_broker"] = (Broker - start.Broker) * per;
    state.counters["cpu_us_store"] = (Store - start.Store) * per;
    state.counters["cpu_us_zmq_io"] = (ZmqIo - start.ZmqIo) * per;
    state.counters["cpu_us_other"] = (Other - start.Other) * per;
  }
};

struct TPasses {
  std::chrono::microseconds Longest{0};  // the longest the loop was busy past a tick's time
  // The most CPU the GUI thread spent between two ticks: the work of the longest pass
  // itself, apart from the time the thread waited for a core (on a shared two-core machine
  // the wall time says as much about the neighbours as about the viewer).
  std::chrono::microseconds LongestCpu{0};
  uint64_t Count = 0;
  uint64_t Over50ms = 0;
};

std::chrono::microseconds ThreadCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(t.tv_nsec));
}

// CPU time of the whole process (every thread), in seconds.
double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
  auto lastCpu = ThreadCpu();
  const auto deadline = last + limit;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(TickInterval);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - last - TickInterval);
    passes.Longest = std::max(passes.Longest, late);
    const auto cpu = ThreadCpu();
    passes.LongestCpu = std::max(passes.LongestCpu, cpu - lastCpu);
    lastCpu = cpu;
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
      const auto start = Clock::now();
      const double cpuStart = ProcessCpuSeconds();
      const TThreadCpu threadsStart = TThreadCpu::Now();
      TSenderProcess senders(window.Endpoint(), programs);
      if (!senders.Started()) {
        state.SkipWithError("the senders could not start");
        return;
      }
      std::atomic<uint64_t> sent{0};
      std::atomic<bool> done{false};
      std::thread joiner([&] {
        sent = senders.Wait();
        done = true;
      });
      const TPasses passes = RunEventLoop(
          [&] {
            return done && window.Store()->Stats().Written + window.Store()->Stats().Dropped >= sent &&
                   window.Broker().Records() >= sent;
          },
          std::chrono::duration_cast<std::chrono::seconds>(StreamTime + SettleLimit));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      joiner.join();
      // Until every record is shown too.
      RunEventLoop([&] { return window.Feed().Queued() == 0; }, std::chrono::seconds(30));
      const double cpuSeconds = ProcessCpuSeconds() - cpuStart;
      TThreadCpu::Now().Report(state, threadsStart, sent);
      const logstore::TStoreStats s = window.Store()->Stats();
      state.counters["sent"] = static_cast<double>(sent);
      state.counters["received"] = static_cast<double>(window.Broker().Records());
      state.counters["stored"] = static_cast<double>(s.Written);
      state.counters["store_dropped"] = static_cast<double>(s.Dropped);
      state.counters["shown"] = static_cast<double>(window.Records().Model().rowCount());
      state.counters["view_dropped"] = static_cast<double>(window.Feed().Dropped());
      state.counters["stored_per_s"] = static_cast<double>(s.Written) / seconds;
      // The store's rate against the senders' (they send for StreamTime): a store that keeps
      // up finishes within a batch of the last record and comes out just under 1.
      const double arrival = static_cast<double>(sent) / std::chrono::duration<double>(StreamTime).count();
      state.counters["stored_vs_arrival"] = static_cast<double>(s.Written) / seconds / arrival;
      state.counters["longest_busy_ms"] = static_cast<double>(passes.Longest.count()) / 1000.0;
      state.counters["longest_busy_cpu_ms"] = static_cast<double>(passes.LongestCpu.count()) / 1000.0;
      state.counters["cpu_us_per_record"] = cpuSeconds * 1e6 / static_cast<double>(std::max<uint64_t>(sent, 1));
      state.counters["ticks"] = static_cast<double>(passes.Count);
      state.counters["ticks_late_over_50ms"] = static_cast<double>(passes.Over50ms);
    }
    RemoveStore(store);
  }
}
BENCHMARK(BM_ViewerIngest)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of this process in bytes (VmRSS), 0 when unknown.
size_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  size_t kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %zu kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

// The hostile mix through a real socket: one program whose information names a 1 MiB host
// and then sends 2,000 small records, and 10,000 records whose class and program names are
// 10 KB each and all different. Reported: the viewer's resident growth (MB) and the store
// file's size; the peer of the figures is the same benchmark on the tree before the bounds.
void BM_ViewerHostileMix(benchmark::State& state) {
  for (auto _ : state) {
    const std::string store = BenchStore();
    RemoveStore(store);
    const size_t rssStart = ResidentBytes();
    const double cpuStart = ProcessCpuSeconds();
    {
      vrid::TVridOptions options;
      options.Bind = "tcp://127.0.0.1:*";
      options.StorePath = store;
      vrid::TMainWindow window(options);
      window.show();
      const std::string savedInfo = cloudlog::LoggerInfoStr();
      cloudlog::SetLoggerInfoStr("!n=" + std::string(size_t(1) << 20, 'h') + " (someone)\r\n");
      uint64_t sent = 0;
      {
        cloudlog::TCloudLogger sender;
        sender.SetMaxQueuedMessages(100000);
        sender.SetBroker(window.Endpoint());
        sender.Send("bench", "first", 0, 0, {}, "TMain", {});
        ++sent;
        // The information reply comes right after the first record; give it its turn.
        RunEventLoop([&] { return window.Broker().Records() >= 3; }, std::chrono::seconds(10));
        for (int i = 0; i < 2000; ++i, ++sent) sender.Send("bench", "small " + std::to_string(i), 0, 0, {}, "TMain", {});
        for (int i = 0; i < 10000; ++i, ++sent) {
          const std::string name = std::to_string(i) + std::string(10000, 'n');
          sender.Send("bench", "named " + std::to_string(i), 0, 0, {}, name, {});
        }
        RunEventLoop([&] { return window.Broker().Records() >= sent + 2; }, std::chrono::seconds(60));
      }
      cloudlog::SetLoggerInfoStr(savedInfo);
      RunEventLoop([&] { return window.Feed().Queued() == 0 && window.Store()->Flush(1ms); }, std::chrono::seconds(60));
      const size_t rss = ResidentBytes();
      state.counters["rss_growth_mb"] = static_cast<double>(rss > rssStart ? rss - rssStart : 0) / 1e6;
      state.counters["received"] = static_cast<double>(window.Broker().Records());
      state.counters["shown"] = static_cast<double>(window.Records().Model().rowCount());
      std::error_code ec;
      state.counters["store_file_mb"] = static_cast<double>(fs::file_size(store, ec) + fs::file_size(store + "-wal", ec)) / 1e6;
      state.counters["cpu_s"] = ProcessCpuSeconds() - cpuStart;
    }
    RemoveStore(store);
  }
}
BENCHMARK(BM_ViewerHostileMix)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the broker alone receives and decodes the same stream, nothing else.
void BM_BrokerAloneIngest(benchmark::State& state) {
  const int programs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    logview::TLogViewBroker broker(false, {}, nullptr);
    if (!broker.Bind("tcp://127.0.0.1:*", cloudlog::TZSocketType::Router)) {
      state.SkipWithError("the broker could not bind");
      return;
    }
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    TSenderProcess senders(broker.BoundEndpoint(), programs);
    const uint64_t sent = senders.Wait();
    const auto deadline = Clock::now() + SettleLimit;
    while (broker.Records() < sent && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["received"] = static_cast<double>(broker.Records());
    state.counters["received_per_s"] = static_cast<double>(broker.Records()) / seconds;
    state.counters["cpu_us_per_record"] =
        (ProcessCpuSeconds() - cpuStart) * 1e6 / static_cast<double>(std::max<uint64_t>(sent, 1));
  }
}
BENCHMARK(BM_BrokerAloneIngest)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--senders") return RunSenders(argv[2], argv[3]);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
