/*
 * Gives tests a real HTTP peer without any outside network. The constructor has the socket
 * listening and the port known before it starts the thread, so Url can be used as soon as it
 * returns. The thread then takes connections one after another until the destructor stops it. The
 * two threads share the stop flag and request counter as atomics.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 (ephemeral port) on a thread of its own: "/ok" answers
// 200 with a body, any other path 404. One request per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace testhttp {

class THttpServer {
 public:
  static constexpr const char* kBody = "downloaded \xC3\xA9 body\n";

  THttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag is set before accept wakes, and the socket is closed after the
  // join, so the thread cannot use a descriptor number that has been given away again.
  ~THttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // wakes accept
    thread_.join();
    ::close(fd_);
  }
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      // A request may arrive in several pieces, so reading goes on to the blank line that ends the
      // headers.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Counted before the reply is sent, so a client holding its answer finds it included in
      // Requests.
      ++requests_;
      // The blank after the path makes the match exact: "/ok2" gets 404.
      bool ok = req.rfind("GET /ok ", 0) == 0;
      std::string body = ok ? kBody : "not here";
      std::string resp = std::string(ok ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                         "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
      size_t sent = 0;
      while (sent < resp.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(c, resp.data() + sent, resp.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace testhttp
