// korvane-soak-sender: traffic for the soak scripts. The default mode logs through the real
// broker client at a steady rate: RATE records a second for SECONDS seconds (or until
// SIGTERM), waits up to five seconds for its queue to empty, and prints
// "korvane-soak-sender: N records sent" on standard error. --text-bytes, --class-bytes
// (each record a class name of its own of that size) and --info-bytes (an information
// string "!n=" and a host name of that size, which the viewer's "init" brings back) make the
// records big. Two hostile modes use bare Dealer sockets instead:
//   --churn N   N connections one after another, each sending one record, then closed
//   --frames N  one message of N empty frames
//   korvane-soak-sender ENDPOINT RATE SECONDS [--text-bytes N] [--class-bytes N] [--info-bytes N]
//   korvane-soak-sender ENDPOINT --churn N | --frames N
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/rtl/main_thread.h"

namespace {

std::atomic<bool> GStop{false};
void OnSignal(int) { GStop = true; }

bool ParseLong(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  out = std::strtol(s, &end, 10);
  return end && end != s && *end == 0 && out >= lo && out <= hi;
}

int Usage() {
  std::fprintf(stderr,
               "usage: korvane-soak-sender ENDPOINT RATE SECONDS [--text-bytes N] [--class-bytes N] [--info-bytes N]\n"
               "       korvane-soak-sender ENDPOINT --churn N | --frames N\n");
  return 2;
}

// Connections that each send one record and go, 100 open at a time.
int Churn(const std::string& endpoint, long n) {
  cloudlog::TZContext ctx;
  long done = 0;
  while (done < n && !GStop) {
    std::vector<std::unique_ptr<cloudlog::TZSocket>> open;
    for (int i = 0; i < 100 && done < n; ++i, ++done) {
      std::unique_ptr<cloudlog::TZSocket> s;
      try {
        s = std::make_unique<cloudlog::TZSocket>(ctx, cloudlog::TZSocketType::Dealer);
      } catch (const cloudlog::EZMQError&) {
        // Closed sockets are reaped by libzmq's own thread: room again in a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
      }
      s->SetLinger(20);
      s->Connect(endpoint);
      cloudlog::TLogMessageProtocol r;
      r.MessageText = "churn " + std::to_string(done);
      r.AppName = "churn";
      r.ProcessId = static_cast<uint32_t>(done + 1);
      cloudlog::TZMessage m;
      m.PushProtocolBuffer(r);
      m.PushString("soak");
      m.PushEnum(static_cast<uint8_t>(cloudlog::TZMQCommand::ClientMessage), 1);
      m.PushEmptyFrame();
      s->Send(m);
      open.push_back(std::move(s));
    }
  }
  std::fprintf(stderr, "korvane-soak-sender: %ld connections made\n", done);
  return 0;
}

// One message of n empty frames and a trailer, part by part.
int Frames(const std::string& endpoint, long n) {
  cloudlog::TZContext ctx;
  cloudlog::TZSocket s(ctx, cloudlog::TZSocketType::Dealer);
  s.SetLinger(60000);  // a million frames take a while to leave
  if (!s.Connect(endpoint)) return 1;
  for (long i = 0; i < n; ++i) zmq_send(s.Handle(), nullptr, 0, ZMQ_SNDMORE);
  zmq_send(s.Handle(), "\0\0\0\0", 4, 0);
  std::fprintf(stderr, "korvane-soak-sender: one message of %ld frames sent\n", n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  if (argc == 4 && (std::string(argv[2]) == "--churn" || std::string(argv[2]) == "--frames")) {
    long n = 0;
    if (!ParseLong(argv[3], 1, 100000000, n)) return Usage();
    return std::string(argv[2]) == "--churn" ? Churn(argv[1], n) : Frames(argv[1], n);
  }
  long rate = 0, seconds = 0, textBytes = 40, classBytes = 0, infoBytes = 0;
  if (argc < 4 || !ParseLong(argv[2], 1, 1000000, rate) || !ParseLong(argv[3], 1, 1000000, seconds)) return Usage();
  for (int i = 4; i < argc; i += 2) {
    const std::string a = argv[i];
    long* target = a == "--text-bytes" ? &textBytes : a == "--class-bytes" ? &classBytes : a == "--info-bytes" ? &infoBytes : nullptr;
    if (!target || i + 1 >= argc || !ParseLong(argv[i + 1], 1, 64 << 20, *target)) return Usage();
  }
  if (infoBytes > 0) cloudlog::SetLoggerInfoStr("!n=" + std::string(static_cast<size_t>(infoBytes), 'h') + "!p=soak");
  cloudlog::TCloudLogger client;
  client.SetBroker(argv[1]);
  const std::string pad(static_cast<size_t>(textBytes), '.');
  const std::string classPad(static_cast<size_t>(classBytes), 'C');
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t sent = 0;
  while (!GStop) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= static_cast<double>(seconds)) break;
    const auto due = static_cast<uint64_t>(elapsed * static_cast<double>(rate));
    for (; sent < due; ++sent) {
      const std::string logClass = classBytes ? "T" + std::to_string(sent) + classPad : std::string("TSoak");
      client.Send("soak", "soak " + std::to_string(sent + 1) + " " + pad, 1, cloudlog::LOG_FORMAT_NONE, {}, logClass, {});
    }
    // The main thread answers the viewer's watches command (the worker hands it over).
    rtl::WaitAndProcessMessages(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 500 && client.QueuedMessages() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::fprintf(stderr, "korvane-soak-sender: %llu records sent\n", static_cast<unsigned long long>(sent));
  return 0;
}
