#include "bounded_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace logview {

namespace {

// A regular file or a terminal takes a write whole; a pipe or a socket blocks a bigger
// write than it has room for, and promises room for PIPE_BUF when it polls writable.
size_t ChunkFor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return PIPE_BUF;
  return size_t{1} << 20;
}

uint64_t LinesIn(const std::string& s, size_t from) {
  return static_cast<uint64_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), '\n'));
}

}  // namespace

TBoundedOutput::TBoundedOutput(int fd, size_t maxBufferedBytes)
    : FFd(fd), FMaxBytes(std::max<size_t>(maxBufferedBytes, 1)), FChunk(ChunkFor(fd)), FWriter([this] { Run(); }) {}

TBoundedOutput::~TBoundedOutput() { Close(std::chrono::milliseconds(0)); }

bool TBoundedOutput::Write(std::string_view line) {
  {
    std::lock_guard lock(FLock);
    if (!FClosing && !FFailed.load() && FPending.size() + line.size() + 1 <= FMaxBytes) {
      const bool wasEmpty = FPending.empty();
      FPending.append(line);
      FPending += '\n';
      if (wasEmpty) FWake.notify_one();
      return true;
    }
  }
  ++FLinesNotPrinted;
  FBytesNotPrinted += line.size() + 1;
  return false;
}

void TBoundedOutput::Close(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(FLock);
    if (!FClosing) {
      FClosing = true;
      FDeadline = std::chrono::steady_clock::now() + limit;
    }
  }
  FWake.notify_one();
  if (FWriter.joinable()) FWriter.join();
}

void TBoundedOutput::CountUnwritten(size_t bytes, const std::string& from, size_t offset) {
  FBytesNotPrinted += bytes;
  FLinesNotPrinted += LinesIn(from, offset);
}

void TBoundedOutput::Run() {
  std::string writing;
  for (;;) {
    {
      std::unique_lock lock(FLock);
      FWake.wait(lock, [&] { return FClosing || !FPending.empty(); });
      if (FPending.empty()) return;  // closing with nothing left
      writing.swap(FPending);        // the buffer's room is the writer's again next turn
      FPending.clear();
    }
    if (!WriteAll(writing)) {
      // Nothing more will be written: what is still buffered is counted now, and Write
      // counts the rest as it comes.
      std::lock_guard lock(FLock);
      CountUnwritten(FPending.size(), FPending, 0);
      FPending.clear();
      if (FClosing) return;
    }
    writing.clear();
  }
}

// False when writing ended before `bytes` were through (an error, or the close's deadline),
// with the part not written counted.
bool TBoundedOutput::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (FFailed.load()) break;
    pollfd p{FFd, POLLOUT, 0};
    const int rc = ::poll(&p, 1, 50);
    if (rc < 0 && errno != EINTR) {
      FFailed = true;
      break;
    }
    if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) {
      FFailed = true;
      break;
    }
    if (rc > 0) {
      const ssize_t n = ::write(FFd, bytes.data() + done, std::min(FChunk, bytes.size() - done));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        FFailed = true;
        break;
      }
    }
    std::lock_guard lock(FLock);
    if (FClosing && std::chrono::steady_clock::now() >= FDeadline) break;
  }
  if (done == bytes.size()) return true;
  CountUnwritten(bytes.size() - done, bytes, done);
  return false;
}

}  // namespace logview
