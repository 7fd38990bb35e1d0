#pragma once
// The libzmq context and sockets. A TZContext makes its libzmq context on first need and
// tracks the sockets it made, so that ending it closes whatever is still open; a TZSocket
// gives its handle back to its context when it is destroyed. Both are safe to destroy in
// either order. ProcessShared gives context objects that share one libzmq context (and so
// one I/O thread) per process: it lives while any of them does, and they may be destroyed
// in any order, on any thread.
//
// Threading: a socket is used on one thread at a time (libzmq's rule); making and closing
// sockets is serialised by the context's lock. Failure: making a socket raises EZMQError;
// option, connect, bind, send and receive calls answer a result.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

class TZMessage;

enum class TZSocketType : uint8_t {
  Pair = 0, Pub = 1, Sub = 2, Req = 3, Rep = 4, Dealer = 5, Router = 6,
  Pull = 7, Push = 8, XPub = 9, XSub = 10, Stream = 11
};

enum class TZSocketPoll : uint8_t { Input = 1, Output = 2 };
enum class TZSocketPollResult : uint8_t { Available = 0, Timeout = 1, Interrupted = 2 };

inline constexpr int SOCKET_HWM = 10000;

class TZContext {
 public:
  TZContext();
  ~TZContext();
  TZContext(const TZContext&) = delete;
  TZContext& operator=(const TZContext&) = delete;

  // A new socket with both high-water marks at SOCKET_HWM and IPv6 on; none on failure.
  void* CreateSocket(TZSocketType type);
  // Linger 0, close, forget. Handles this context does not hold are left alone.
  void FreeSocket(void* handle);
  // A second context object on the same libzmq context. The libzmq context ends when
  // the last object sharing it is gone.
  std::unique_ptr<TZContext> Shadow();
  // A context object on the process's shared libzmq context, made with the first such
  // object and ended when the last one is gone (a later call makes a new one). Its own
  // sockets are closed when the object goes, like those of any other context object.
  static std::unique_ptr<TZContext> ProcessShared();
  bool IsShadow() const { return FIsShadow; }
  // The libzmq context, made on first need; none when libzmq refuses.
  void* Handle();

 private:
  friend class TZSocket;
  struct TState {
    std::mutex FLock;
    std::shared_ptr<void> FContext;
    std::vector<void*> FSockets;
  };
  explicit TZContext(std::shared_ptr<void> shared);
  static void FreeSocketIn(TState& s, void* handle, int lingerMs = 0);

  std::shared_ptr<TState> FState;
  bool FIsShadow = false;
};

class TZSocket {
 public:
  // Raises EZMQError "Error creating ZMQ socket." when libzmq gives none.
  TZSocket(TZContext& context, TZSocketType type);
  ~TZSocket();
  TZSocket(TZSocket&& other) noexcept;
  TZSocket& operator=(TZSocket&& other) noexcept;
  TZSocket(const TZSocket&) = delete;
  TZSocket& operator=(const TZSocket&) = delete;

  // Gives the handle back to the context now.
  void Free();
  // The same, but what the socket still holds goes on being sent for up to `lingerMs`:
  // the libzmq context's end waits for it that long (the last TZContext on it to go).
  void Close(int lingerMs);

  bool Connect(const std::string& endpoint);
  bool Disconnect(const std::string& endpoint);
  bool Unbind(const std::string& endpoint);
  // The bound port, or -1. "...:*" takes the first free port from 49152 on.
  int Bind(const std::string& endpoint);
  // The endpoint last bound or connected, as libzmq reports it.
  std::string LastEndpoint() const;
  TZSocketPollResult Poll(TZSocketPoll event, int timeoutMs);

  // Sends and always consumes the message.
  bool Send(TZMessage& msg);
  // A new message, or none when receiving fails or the checksum does not match.
  std::unique_ptr<TZMessage> Receive();

  void SetLinger(int ms);
  void SetCurvePublicKey(const uint8_t key[32]);
  void SetCurvePublicKey(const std::string& z85);
  void SetCurveSecretKey(const uint8_t key[32]);
  void SetCurveSecretKey(const std::string& z85);
  void SetCurveServerKey(const uint8_t key[32]);
  void SetCurveServerKey(const std::string& z85);
  void SetIsCurveServer(bool value);
  void SetIntOption(int option, int value);
  void SetInt64Option(int option, int64_t value);

  void* Handle() const { return FHandle; }
  TZSocketType SocketType() const { return FSocketType; }

 private:
  std::shared_ptr<TZContext::TState> FContext;
  void* FHandle = nullptr;
  TZSocketType FSocketType;
};

}  // namespace cloudlog

#pragma GCC visibility pop
