#pragma once
// A loopback endpoint for one test's broker: a port picked at random below the kernel's range
// of outgoing ports and free when asked. Brokers that take "the next free port" all take the
// same few ports in turn, and a client of a test that just ended may still be flushing to its
// old broker's port when the next test's broker binds it; its records would arrive there.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

namespace cloudlog::testing {

inline bool PortIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

inline int FreshPort() {
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> range(20000, 31999);
  for (int tries = 0; tries < 1000; ++tries) {
    const int port = range(pick);
    if (PortIsFree(port)) return port;
  }
  return 0;
}

inline std::string FreshLoopbackEndpoint() { return "tcp://127.0.0.1:" + std::to_string(FreshPort()); }

}  // namespace cloudlog::testing
