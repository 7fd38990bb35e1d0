// The demo server's bounds against real clients on raw TCP sockets: one that never reads
// and one that announces a message far over the limit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <string>

#include "app/child_process.h"

namespace {

using apptest::Bin;
using apptest::kSlow;
using apptest::TChild;
using wstest::PumpUntil;

// A WebSocket client written by hand: the handshake, then only what the test sends.
class TRawClient {
 public:
  TRawClient(int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Small before connecting, so that a client that never reads fills up soon.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string hello = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    Write(hello);
  }
  ~TRawClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  void Write(const std::string& bytes) { connected_ = connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // Reads up to the end of the handshake's answer.
  bool ReadHandshake() {
    std::string got;
    while (got.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kSlow) <= 0) return false;
      char c;
      if (::read(fd_, &c, 1) != 1) return false;
      got += c;
    }
    return got.rfind("HTTP/1.1 101", 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

bool StderrShows(TChild& child, const char* text) {
  return PumpUntil([&] {
    child.p.waitForReadyRead(10);
    child.err += child.p.readAllStandardError();
    return child.err.contains(text);
  }, kSlow);
}

}  // namespace

TEST(DemoServerLimits, SlowReaderIsDisconnectedAndCounted) {
  TChild server(Bin("tools/wsserver/korvane-wsserver"),
                {"--port", "0", "--flood", "5000", "--max-send-buffer", "65536"}, QProcessEnvironment::systemEnvironment());
  const int port = server.PortFromStderr("listening on");
  ASSERT_GT(port, 0) << server.err.toStdString();
  TRawClient slow(port, 4096);
  ASSERT_TRUE(slow.Connected());
  ASSERT_TRUE(StderrShows(server, "a client reads too slowly (")) << server.err.toStdString();
  EXPECT_TRUE(server.Running());
  server.Stop();
  ASSERT_TRUE(server.p.waitForFinished(kSlow));
  server.err += server.p.readAllStandardError();
  EXPECT_TRUE(server.err.contains(" 1 clients disconnected for reading too slowly")) << server.err.toStdString();
}

TEST(DemoServerLimits, MessageOverTheLimitClosesItsConnection) {
  TChild server(Bin("tools/wsserver/korvane-wsserver"), {"--port", "0"}, QProcessEnvironment::systemEnvironment());
  const int port = server.PortFromStderr("listening on");
  ASSERT_GT(port, 0) << server.err.toStdString();
  TRawClient client(port, 0);
  ASSERT_TRUE(client.ReadHandshake());
  // A masked text frame that says it carries 300 MB; its first bytes follow.
  std::string frame = "\x81\xFF";
  const uint64_t length = 300u << 20;
  for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
  frame += std::string("\x01\x02\x03\x04", 4) + std::string(4096, 'x');
  client.Write(frame);
  EXPECT_TRUE(StderrShows(server, "a client sent a message over 1048576 bytes: disconnected")) << server.err.toStdString();
  EXPECT_TRUE(server.Running());
}
