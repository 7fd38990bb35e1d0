// The broker's side under many client programs: records per second a router receives from
// 1, 10 and 100 broker clients (each its own TCloudLogger, so its own connection and worker)
// sending at once. Two sender threads drive the clients in turns; each iteration sends a
// fixed number of records in all and ends when the router has every one of them.
#include <benchmark/benchmark.h>
#include <zmq.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/log_records.h"

namespace {

constexpr int kRecordsPerIteration = 20000;
constexpr int kSenderThreads = 2;

// A bare router that counts the whole messages it receives, on its own thread.
class TCountingRouter {
 public:
  TCountingRouter() : ctx_(zmq_ctx_new()), socket_(zmq_socket(ctx_, ZMQ_ROUTER)) {
    int hwm = 0;
    zmq_setsockopt(socket_, ZMQ_RCVHWM, &hwm, sizeof hwm);
    zmq_bind(socket_, "tcp://127.0.0.1:*");
    char buf[256];
    size_t len = sizeof buf;
    zmq_getsockopt(socket_, ZMQ_LAST_ENDPOINT, buf, &len);
    endpoint_ = buf;
    thread_ = std::thread([this] { run(); });
  }
  ~TCountingRouter() {
    stop_ = true;
    thread_.join();
    zmq_close(socket_);
    zmq_ctx_term(ctx_);
  }
  const std::string& Endpoint() const { return endpoint_; }
  int64_t Count() const { return count_.load(std::memory_order_acquire); }
  bool WaitFor(int64_t n) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count() < n)
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::yield();
    return true;
  }

 private:
  void run() {
    zmq_msg_t part;
    zmq_msg_init(&part);
    while (!stop_) {
      zmq_pollitem_t item{socket_, 0, ZMQ_POLLIN, 0};
      if (zmq_poll(&item, 1, 20) <= 0) continue;
      while (zmq_msg_recv(&part, socket_, ZMQ_DONTWAIT) >= 0)
        if (!zmq_msg_more(&part)) count_.fetch_add(1, std::memory_order_release);
    }
    zmq_msg_close(&part);
  }
  void* ctx_;
  void* socket_;
  std::string endpoint_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> count_{0};
  std::thread thread_;
};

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
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenderThreads; ++t)
      senders.emplace_back([&, t] {
        for (int i = t; i < kRecordsPerIteration; i += kSenderThreads)
          loggers[static_cast<size_t>(i % clients)]->Send("bench", text, 3, cloudlog::LOG_FORMAT_NONE, {}, "", {});
      });
    for (auto& s : senders) s.join();
    expected += kRecordsPerIteration;
    if (!router.WaitFor(expected)) state.SkipWithError("records missing");
  }
  uint64_t dropped = 0;
  for (auto& l : loggers) dropped += l->DroppedCount();
  state.counters["dropped"] = static_cast<double>(dropped);
  state.SetItemsProcessed(state.iterations() * kRecordsPerIteration);
}
BENCHMARK(BM_Broker_Clients)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
