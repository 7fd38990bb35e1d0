#pragma once
// Lines written to a file descriptor by a thread of their own, from a buffer bounded by
// bytes: Write never waits on the reader. A line that does not fit is not printed and is
// counted (NotPrinted). The writer waits for the descriptor to take more (poll) before each
// write, and writes a pipe or socket no more than it takes at once (PIPE_BUF), so that it
// never hangs in a write and Close ends within its limit, counting what it could not
// write by then. A failed write (EPIPE: nobody reads any more) ends the writing: the rest
// is counted too. Write and the counters are for any thread; Close for the owner.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace logview {

class TBoundedOutput {
 public:
  TBoundedOutput(int fd, size_t maxBufferedBytes);
  ~TBoundedOutput();  // Close with no time left
  TBoundedOutput(const TBoundedOutput&) = delete;
  TBoundedOutput& operator=(const TBoundedOutput&) = delete;

  // Queues the line and a newline; false (counted) when the buffer has no room for it.
  bool Write(std::string_view line);
  // Writes what is buffered for at most `limit`, then stops the writer.
  void Close(std::chrono::milliseconds limit);

  uint64_t LinesNotPrinted() const { return FLinesNotPrinted.load(); }
  uint64_t BytesNotPrinted() const { return FBytesNotPrinted.load(); }
  // Whether writing ended on an error (the reader went away).
  bool Failed() const { return FFailed.load(); }

 private:
  void Run();
  bool WriteAll(const std::string& bytes);
  void CountUnwritten(size_t bytes, const std::string& from, size_t offset);

  const int FFd;
  const size_t FMaxBytes;
  size_t FChunk;  // bytes a write may take: PIPE_BUF for pipes and sockets
  std::mutex FLock;
  std::condition_variable FWake;
  std::string FPending;                            // guarded by FLock
  bool FClosing = false;                           // guarded by FLock
  std::chrono::steady_clock::time_point FDeadline; // guarded by FLock, once FClosing
  std::atomic<uint64_t> FLinesNotPrinted{0};
  std::atomic<uint64_t> FBytesNotPrinted{0};
  std::atomic<bool> FFailed{false};
  std::thread FWriter;
};

}  // namespace logview
