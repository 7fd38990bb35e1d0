#pragma once
// A bare ZeroMQ router for the scale benchmarks: it binds a free local TCP port, counts the
// whole messages it receives on its own thread, and lets a benchmark wait for a count. It
// uses the libzmq context it is given (owned by the caller, who ends it after the router)
// or, without one, a context of its own that it ends itself. Count is for any thread,
// WaitFor for one at a time; a router that cannot bind leaves its endpoint empty. Its
// thread is named "router". WaitUntilQuiet waits for any count to stop growing.
// ThreadCpu splits the process's CPU time between its threads by name, for counters that
// show where a benchmark's time went.
#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <zmq.h>

#include <fstream>
#include <map>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bench_zmq {

class TCountingRouter {
 public:
  explicit TCountingRouter(void* ctx = nullptr)
      : ownCtx_(ctx ? nullptr : zmq_ctx_new()), socket_(zmq_socket(ctx ? ctx : ownCtx_, ZMQ_ROUTER)) {
    int hwm = 0;
    zmq_setsockopt(socket_, ZMQ_RCVHWM, &hwm, sizeof hwm);
    zmq_bind(socket_, "tcp://127.0.0.1:*");
    char buf[256];
    size_t len = sizeof buf;
    if (zmq_getsockopt(socket_, ZMQ_LAST_ENDPOINT, buf, &len) == 0) endpoint_ = buf;
    thread_ = std::thread([this] { run(); });
  }
  ~TCountingRouter() {
    stop_ = true;
    thread_.join();
    zmq_close(socket_);
    if (ownCtx_) zmq_ctx_term(ownCtx_);
  }
  TCountingRouter(const TCountingRouter&) = delete;
  TCountingRouter& operator=(const TCountingRouter&) = delete;

  const std::string& Endpoint() const { return endpoint_; }
  int64_t Count() const { return count_.load(std::memory_order_acquire); }
  // Waits until n messages came; false after 30 s. The waiter sleeps: a spinning one would
  // take a core from the threads it waits for, on a machine of two.
  bool WaitFor(int64_t n) const {
    std::unique_lock lock(waitLock_);
    target_.store(n);
    bool reached = arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return count_.load() >= n; });
    target_.store(kNoTarget);
    return reached;
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "router");
    zmq_msg_t part;
    zmq_msg_init(&part);
    while (!stop_) {
      zmq_pollitem_t item{socket_, 0, ZMQ_POLLIN, 0};
      if (zmq_poll(&item, 1, 20) > 0)
        while (zmq_msg_recv(&part, socket_, ZMQ_DONTWAIT) >= 0)
          if (!zmq_msg_more(&part)) count_.fetch_add(1);
      // Once per batch received (or quiet interval), and only when a waiter's count is
      // reached. Both sides store, then load the other's number, sequentially consistent:
      // one of them sees the other's.
      if (count_.load() >= target_.load()) {
        std::lock_guard lock(waitLock_);
        arrived_.notify_all();
      }
    }
    zmq_msg_close(&part);
  }

  void* ownCtx_;
  void* socket_;
  std::string endpoint_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> count_{0};
  static constexpr int64_t kNoTarget = INT64_MAX;
  mutable std::atomic<int64_t> target_{kNoTarget};
  mutable std::mutex waitLock_;
  mutable std::condition_variable arrived_;
  std::thread thread_;
};

// Untimed settling between measurements: returns once `count` has not changed for one
// `quiet` interval, or after `limit`.
inline void WaitUntilQuiet(const std::function<int64_t()>& count, std::chrono::milliseconds quiet,
                           std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int64_t seen = count();;) {
    std::this_thread::sleep_for(quiet);
    const int64_t now = count();
    if (now == seen || std::chrono::steady_clock::now() >= until) return;
    seen = now;
  }
}

// The calling thread's CPU time in nanoseconds.
inline int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The name ThreadCpu gives the process's main thread, whatever its own name.
inline constexpr const char* kMainThread = "(main)";

// CPU time in nanoseconds of every live thread of the process, summed by thread name (the
// main thread as kMainThread), from /proc/self/task/*/schedstat. Threads that have ended
// are not in it.
inline std::map<std::string, int64_t> ThreadCpu() {
  std::map<std::string, int64_t> out;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return out;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    int64_t ns = 0;
    std::ifstream comm(base + "/comm");
    std::getline(comm, name);
    if (self == e->d_name) name = kMainThread;
    std::ifstream stat(base + "/schedstat");
    if (stat >> ns) out[name] += ns;
  }
  closedir(dir);
  return out;
}

// What each named thread spent per item between two ThreadCpu snapshots, in nanoseconds.
inline std::map<std::string, double> CpuPerItem(const std::map<std::string, int64_t>& before,
                                                const std::map<std::string, int64_t>& after, int64_t items) {
  std::map<std::string, double> out;
  if (items <= 0) return out;
  for (const auto& [name, ns] : after) {
    auto b = before.find(name);
    out[name] = static_cast<double>(ns - (b == before.end() ? 0 : b->second)) / static_cast<double>(items);
  }
  return out;
}

}  // namespace bench_zmq
