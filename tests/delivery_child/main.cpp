// A program for the delivery tests: logs numbered lines ("line 1", "line 2", ...) to the
// broker at ENDPOINT through the process-wide facade and then ends the way MODE says:
//
//   delivery_child MODE ENDPOINT COUNT
//
//   return      returns from main            shutdown  ShutdownModules, then returns
//   exit        another thread calls exit(0) segv      writes through a null pointer
//   throw       an uncaught std::runtime_error("boom")  abort  calls abort()
//   worker      crashes on the client's worker thread (in its "Connected" report)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/rtl/message_manager.h"
#include "korvane/startup/module_startup.h"

namespace {

volatile int* gNowhere = nullptr;

// The undefined-behaviour checker would end the program itself before the fault.
[[noreturn]] __attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() {
  *gNowhere = 1;
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: delivery_child MODE ENDPOINT COUNT\n");
    return 2;
  }
  const std::string mode = argv[1];
  const long count = std::strtol(argv[3], nullptr, 10);
  if (count < 0 || count > 10000000) return 2;
  using cloudlog::CloudLog;
  if (mode == "worker") {
    rtl::TMessageManager::DefaultManager().Subscribe<cloudlog::TZMQLogMessage>(
        [](const void*, cloudlog::TZMQLogMessage& m) {
          if (m.Text.starts_with("Connected to broker")) WriteThroughNull();
        });
  }
  CloudLog::SetMaxQueuedMessages(static_cast<size_t>(count) + 16);
  CloudLog::Connect(argv[2], "child");
  for (long i = 1; i <= count; ++i)
    CloudLog::Send("line " + std::to_string(i), cloudlog::TLogLevel::Error);
  if (mode == "return") return 0;
  if (mode == "shutdown") {
    applog::ShutdownModules();
    return 0;
  }
  if (mode == "exit") {
    std::thread([] { std::exit(0); }).join();
    return 1;
  }
  if (mode == "segv" || mode == "worker") WriteThroughNull();
  if (mode == "throw") throw std::runtime_error("boom");
  if (mode == "abort") std::abort();
  return 2;
}
