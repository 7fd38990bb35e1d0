// Records per second from the logger facade through a real socket to a receiving Router,
// against raw libzmq multipart sends of the same frames over the same kind of connection.
#include <benchmark/benchmark.h>
#include <zmq.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvane/cloudlog/cloud_log.h"
#include "cloudlog/murmur_hash.h"
#include "korvane/cloudlog/zmessage.h"

using namespace cloudlog;

namespace {

// Messages per iteration. Each iteration ends only when the sink has counted the whole batch, so
// the time covers delivery and not just queueing.
constexpr int Batch = 2000;

// Receives messages on a Router, checking each one's trailer, until told to stop.
struct TSink {
  // Declared before router, which is built on it and so must be destroyed first.
  TZContext ctx;
  TZSocket router{ctx, TZSocketType::Router};
  std::string endpoint;
  std::atomic<int64_t> received{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  TSink() {
    // The wildcard lets the system choose a free port, so the real address can be read back only
    // after the bind. The thread starts last: from then on it alone uses the socket.
    router.Bind("tcp://127.0.0.1:*");
    endpoint = router.LastEndpoint();
    thread = std::thread([this] {
      while (!stop) {
        // The timeout brings the loop back to check stop when no message arrives, so the
        // destructor's join can finish.
        if (router.Poll(TZSocketPoll::Input, 10) != TZSocketPollResult::Available) continue;
        if (router.Receive()) ++received;
      }
    });
  }
  ~TSink() {
    stop = true;
    thread.join();
  }
  // Here n is a total since the sink was made, not a batch size: Transport_CloudLog waits for 1,
  // then 2001, then 4001.
  void WaitFor(int64_t n) {
    while (received.load() < n) std::this_thread::yield();
  }
};

TBytes SampleRecord() {
  TLogMessageProtocol r;
  r.MessageText = "Client Event: message received from 127.0.0.1:5420, 42 bytes";
  r.Level = 1;
  r.ProcessId = 12345;
  r.AppName = "korvane";
  r.TimeStamp = 46372.28956625;
  r.LogClass = "TMainForm";
  r.ClientID = 58717.28956;
  return Encode(r);
}

void Transport_CloudLog(benchmark::State& st) {
  TSink sink;
  CloudLog::SetBroker(sink.endpoint);
  CloudLog::SetLogLevel(TLogLevel::Info);
  // One record goes through before timing, so setting up the connection is not measured; it is why
  // sent starts at 1.
  CloudLog::Send("warm-up", TLogLevel::Error, "bench");
  sink.WaitFor(1);
  int64_t sent = 1;
  const std::string text = "Client Event: message received from 127.0.0.1:5420, 42 bytes";
  for (auto _ : st) {
    for (int i = 0; i < Batch; ++i) CloudLog::Send(text, TLogLevel::FYI, "bench", "TMainForm");
    sent += Batch;
    sink.WaitFor(sent);
  }
  st.SetItemsProcessed(st.iterations() * Batch);
  CloudLog::Disconnect();
}

void Transport_RawZmq(benchmark::State& st) {
  TSink sink;
  void* ctx = zmq_ctx_new();
  void* dealer = zmq_socket(ctx, ZMQ_DEALER);
  int hwm = SOCKET_HWM;
  // Must precede zmq_connect, since libzmq applies a new high-water mark only to later
  // connections.
  zmq_setsockopt(dealer, ZMQ_SNDHWM, &hwm, sizeof hwm);
  zmq_connect(dealer, sink.endpoint.c_str());
  TBytes record = SampleRecord();
  const char cmd = 5;
  // The same frames as the logger's, with their correct trailer, computed once.
  TMurmurHash2A h;
  // The checksum runs over command, topic and record in sending order; the empty first frame adds
  // nothing to it.
  h.Add(&cmd, 1);
  h.Add("bench", 5);
  h.Add(record.data(), record.size());
  uint32_t v = h.Finish();
  // Lowest byte first, whatever the machine's byte order: 0x11223344 becomes 44 33 22 11.
  const char sum[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  int64_t sent = 0;
  for (auto _ : st) {
    for (int i = 0; i < Batch; ++i) {
      // ZMQ_SNDMORE joins the five frames into one message, which the sink counts once; the final
      // send without it completes the message.
      zmq_send(dealer, "", 0, ZMQ_SNDMORE);
      zmq_send(dealer, &cmd, 1, ZMQ_SNDMORE);
      zmq_send(dealer, "bench", 5, ZMQ_SNDMORE);
      zmq_send(dealer, record.data(), record.size(), ZMQ_SNDMORE);
      zmq_send(dealer, sum, 4, 0);
    }
    sent += Batch;
    sink.WaitFor(sent);
  }
  st.SetItemsProcessed(st.iterations() * Batch);
  int linger = 0;
  // With no linger, zmq_ctx_term does not wait for unsent messages. It has to be set before the
  // socket is closed.
  zmq_setsockopt(dealer, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(dealer);
  zmq_ctx_term(ctx);
}

}  // namespace

// Much of the work happens on other threads, so rates are taken from wall-clock time rather than
// this thread's CPU time.
BENCHMARK(Transport_CloudLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Transport_RawZmq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
