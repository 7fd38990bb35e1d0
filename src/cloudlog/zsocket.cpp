/*
 * Wraps libzmq contexts and sockets so that each handle is closed once, whichever side goes first.
 * A context keeps its libzmq pointer and the list of its open sockets in a state object that its
 * sockets share, so a socket can still be closed after the context object is gone. Sockets are
 * made through CreateSocket, which lists them, and closed through FreeSocketIn, which closes just
 * what it still finds listed. The list and the context pointer are read and changed under the
 * state's lock, while the libzmq close calls run outside it.
 */
#include "korvane/cloudlog/zsocket.h"

#include <zmq.h>

#include <algorithm>
#include <cassert>
#include <charconv>

#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zmq_error.h"

namespace cloudlog {

TZContext::TZContext() : FState(std::make_shared<TState>()) {}

TZContext::TZContext(std::shared_ptr<void> shared) : FState(std::make_shared<TState>()), FIsShadow(true) {
  FState->FContext = std::move(shared);
}

// Empties the shared list under the lock before closing anything, so a TZSocket that outlives this
// object finds its handle unlisted and does not close it a second time.
TZContext::~TZContext() {
  std::vector<void*> sockets;
  std::shared_ptr<void> ctx;
  {
    std::lock_guard lock(FState->FLock);
    sockets.swap(FState->FSockets);
    ctx = std::move(FState->FContext);
  }
  for (auto it = sockets.rbegin(); it != sockets.rend(); ++it) {
    // Zero linger drops unsent messages; otherwise zmq_ctx_term could wait for them to go out.
    int linger = 0;
    zmq_setsockopt(*it, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(*it);
  }
  // ctx going out of scope ends the libzmq context when no shadow still shares it.
}

// Makes the libzmq context on first need. A failed zmq_ctx_new stores nothing, so the next call
// tries again.
void* TZContext::Handle() {
  std::lock_guard lock(FState->FLock);
  if (!FState->FContext) {
    void* c = zmq_ctx_new();
    if (c == nullptr) return nullptr;
    FState->FContext = std::shared_ptr<void>(c, [](void* p) { zmq_ctx_term(p); });
  }
  return FState->FContext.get();
}

void* TZContext::CreateSocket(TZSocketType type) {
  void* ctx = Handle();
  if (ctx == nullptr) return nullptr;
  void* s = zmq_socket(ctx, static_cast<int>(type));
  if (s == nullptr) return nullptr;
  // Set before the socket is handed out, because libzmq applies these options only to later binds
  // and connects.
  int hwm = SOCKET_HWM, ipv6 = 1;
  zmq_setsockopt(s, ZMQ_SNDHWM, &hwm, sizeof hwm);
  zmq_setsockopt(s, ZMQ_RCVHWM, &hwm, sizeof hwm);
  zmq_setsockopt(s, ZMQ_IPV6, &ipv6, sizeof ipv6);
  std::lock_guard lock(FState->FLock);
  FState->FSockets.push_back(s);
  return s;
}

// Erasing the handle from the list is what gives a caller the right to close it: of two calls with
// one handle, the second finds nothing and returns. It takes the state rather than the context
// object, which may already be destroyed.
void TZContext::FreeSocketIn(TState& st, void* handle, int lingerMs) {
  {
    std::lock_guard lock(st.FLock);
    auto it = std::find(st.FSockets.begin(), st.FSockets.end(), handle);
    if (it == st.FSockets.end()) return;
    st.FSockets.erase(it);
  }
  // A negative linger becomes 0, so libzmq's endless wait (-1) cannot be asked for here.
  int linger = lingerMs > 0 ? lingerMs : 0;
  zmq_setsockopt(handle, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(handle);
}

void TZContext::FreeSocket(void* handle) { FreeSocketIn(*FState, handle); }

// The shadow shares the libzmq context but has its own state and socket list, so destroying it
// closes its own sockets and leaves those of this object open. Handle runs first so that there is
// a context to share.
std::unique_ptr<TZContext> TZContext::Shadow() {
  Handle();
  std::shared_ptr<void> ctx;
  {
    std::lock_guard lock(FState->FLock);
    ctx = FState->FContext;
  }
  return std::unique_ptr<TZContext>(new TZContext(std::move(ctx)));
}

std::unique_ptr<TZContext> TZContext::ProcessShared() {
  // Only a weak reference is kept here: the objects handed out own the libzmq context
  // together, and the last of them to go ends it (zmq_ctx_term, once its sockets are closed).
  static auto* lock = new std::mutex;
  // Both statics are allocated and not deleted, so they stay usable while other static objects are
  // being destroyed.
  static auto* shared = new std::weak_ptr<void>;
  std::shared_ptr<void> ctx;
  {
    std::lock_guard guard(*lock);
    ctx = shared->lock();
    if (!ctx) {
      void* c = zmq_ctx_new();
      if (c == nullptr) return std::make_unique<TZContext>();  // tried again on first need
      ctx = std::shared_ptr<void>(c, [](void* p) { zmq_ctx_term(p); });
      *shared = ctx;
    }
  }
  return std::unique_ptr<TZContext>(new TZContext(std::move(ctx)));
}

// ---------------------------------------------------------------------------------------

TZSocket::TZSocket(TZContext& context, TZSocketType type) : FContext(context.FState), FSocketType(type) {
  FHandle = context.CreateSocket(type);
  if (FHandle == nullptr) throw EZMQError(SErrorCreatingSocket);
}

TZSocket::~TZSocket() { Free(); }

// The source is left with a null handle, which makes its later Close do nothing.
TZSocket::TZSocket(TZSocket&& other) noexcept
    : FContext(std::move(other.FContext)), FHandle(other.FHandle), FSocketType(other.FSocketType) {
  other.FHandle = nullptr;
}

TZSocket& TZSocket::operator=(TZSocket&& other) noexcept {
  if (this != &other) {
    // The socket held until now is closed with zero linger, so its unsent messages are lost.
    Free();
    FContext = std::move(other.FContext);
    FHandle = other.FHandle;
    FSocketType = other.FSocketType;
    other.FHandle = nullptr;
  }
  return *this;
}

void TZSocket::Free() { Close(0); }

void TZSocket::Close(int lingerMs) {
  if (FHandle != nullptr && FContext) TZContext::FreeSocketIn(*FContext, FHandle, lingerMs);
  FHandle = nullptr;
}

bool TZSocket::Connect(const std::string& endpoint) {
  assert(FHandle);
  return zmq_connect(FHandle, endpoint.c_str()) == 0;
}

bool TZSocket::Disconnect(const std::string& endpoint) {
  if (FHandle == nullptr) return false;
  return zmq_disconnect(FHandle, endpoint.c_str()) == 0;
}

bool TZSocket::Unbind(const std::string& endpoint) {
  assert(FHandle);
  return zmq_unbind(FHandle, endpoint.c_str()) == 0;
}

int TZSocket::Bind(const std::string& endpoint) {
  assert(FHandle);
  if (endpoint.size() > 2 && endpoint.ends_with(":*")) {
    std::string base = endpoint.substr(0, endpoint.size() - 1);
    for (int port = 49152; port <= 65535; ++port) {
      if (zmq_bind(FHandle, (base + std::to_string(port)).c_str()) == 0) return port;
    }
    return -1;
  }
  if (zmq_bind(FHandle, endpoint.c_str()) != 0) return -1;
  size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return 0;
  int port = 0;
  const char* first = endpoint.data() + colon + 1;
  const char* last = endpoint.data() + endpoint.size();
  auto [ptr, ec] = std::from_chars(first, last, port);
  if (ec != std::errc() || ptr != last) return 0;
  return port;
}

std::string TZSocket::LastEndpoint() const {
  char buf[512];
  size_t len = sizeof buf;
  if (FHandle == nullptr || zmq_getsockopt(FHandle, ZMQ_LAST_ENDPOINT, buf, &len) != 0) return {};
  return std::string(buf, len > 0 && buf[len - 1] == 0 ? len - 1 : len);
}

// A timeout of 0 returns at once and -1 waits without limit. Any zmq_poll error is reported as
// Interrupted, not only a signal.
TZSocketPollResult TZSocket::Poll(TZSocketPoll event, int timeoutMs) {
  assert(FHandle);
  zmq_pollitem_t item{FHandle, 0, static_cast<short>(event), 0};
  if (zmq_poll(&item, 1, timeoutMs) < 0) return TZSocketPollResult::Interrupted;
  return (item.revents & static_cast<short>(event)) ? TZSocketPollResult::Available
                                                    : TZSocketPollResult::Timeout;
}

bool TZSocket::Send(TZMessage& msg) { return msg.Send(*this); }

std::unique_ptr<TZMessage> TZSocket::Receive() {
  auto msg = std::make_unique<TZMessage>();
  if (!msg->Receive(*this)) return nullptr;
  return msg;
}

void TZSocket::SetIntOption(int option, int value) {
  assert(FHandle);
  zmq_setsockopt(FHandle, option, &value, sizeof value);
}

// Separate from SetIntOption because libzmq checks the value's size against the option, and a
// 64-bit option refuses a 4-byte int.
void TZSocket::SetInt64Option(int option, int64_t value) {
  assert(FHandle);
  zmq_setsockopt(FHandle, option, &value, sizeof value);
}

void TZSocket::SetLinger(int ms) { SetIntOption(ZMQ_LINGER, ms); }

namespace {
// The length tells libzmq which form it gets: 32 means raw bytes. It is written out because the
// array parameter is really a pointer, whose sizeof is not the key's size.
void SetKey(void* h, int option, const uint8_t key[32]) { zmq_setsockopt(h, option, key, 32); }
void SetKeyText(void* h, int option, const std::string& z85) {
  // libzmq takes a 40-character Z85 text (plus terminator) as the key's text form.
  if (z85.size() == 40) zmq_setsockopt(h, option, z85.c_str(), 41);
}
}  // namespace

// As with the other CURVE options, this must be set before Bind or Connect to take effect on that
// endpoint.
void TZSocket::SetCurvePublicKey(const uint8_t key[32]) { SetKey(FHandle, ZMQ_CURVE_PUBLICKEY, key); }
void TZSocket::SetCurvePublicKey(const std::string& z85) { SetKeyText(FHandle, ZMQ_CURVE_PUBLICKEY, z85); }
void TZSocket::SetCurveSecretKey(const uint8_t key[32]) { SetKey(FHandle, ZMQ_CURVE_SECRETKEY, key); }
void TZSocket::SetCurveSecretKey(const std::string& z85) { SetKeyText(FHandle, ZMQ_CURVE_SECRETKEY, z85); }
void TZSocket::SetCurveServerKey(const uint8_t key[32]) { SetKey(FHandle, ZMQ_CURVE_SERVERKEY, key); }
void TZSocket::SetCurveServerKey(const std::string& z85) { SetKeyText(FHandle, ZMQ_CURVE_SERVERKEY, z85); }
void TZSocket::SetIsCurveServer(bool value) { SetIntOption(ZMQ_CURVE_SERVER, value ? 1 : 0); }

}  // namespace cloudlog
