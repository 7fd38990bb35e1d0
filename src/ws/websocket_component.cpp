#include "korvane/ws/websocket_component.h"

#include <QAbstractSocket>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"

namespace ws {

namespace {

// Whether every unit is below 0x80, four at a time.
bool IsAscii(const char16_t* units, size_t n) {
  constexpr std::uint64_t kHigh = 0xFF80FF80FF80FF80u;
  std::uint64_t seen = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t x;
    std::memcpy(&x, units + i, sizeof x);
    seen |= x;
  }
  for (; i < n; ++i) seen |= units[i];
  return (seen & kHigh) == 0;
}

// ASCII units to bytes; the two ranges never overlap, which lets the loop go wide.
void Narrow(const char16_t* __restrict units, char* __restrict out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(units[i]);
}

// The received text as UTF-8. Text of the messaging layer is plain ASCII (its writer
// escapes everything else), which narrows unit by unit without Qt's intermediate array.
std::string Utf8Of(const QString& text) {
  const auto n = static_cast<size_t>(text.size());
  const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
  if (!IsAscii(units, n)) return text.toStdString();
  std::string out(n, '\0');
  Narrow(units, out.data(), n);
  return out;
}

// The text to send as a QString; ASCII (all the messaging layer sends) widens directly.
QString TextOf(const std::string& text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  if (seen < 0x80) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromStdString(text);
}

}  // namespace

struct TWebSocketComponent::Impl {
  explicit Impl(TWebSocketComponent* owner) : self(owner) {}

  // One event waiting for the event loop; only a message carries text.
  enum class TKind : std::uint8_t { Connected, Disconnected, Message };
  struct TPending {
    TKind kind;
    std::string text;
  };

  // Events wait here until the event loop delivers them. A non-empty queue always has a
  // drain on its way or running (or Connect posts one when it returns).
  void queue(TKind kind, std::string text = {}) {
    const bool wasEmpty = pending.empty();
    pending.push_back(TPending{kind, std::move(text)});
    if (wasEmpty) post();
  }
  void post() {
    QMetaObject::invokeMethod(&context, [this] { drain(); }, Qt::QueuedConnection);
  }
  void drain();
  void deliver(const TPending& event);

  TWebSocketComponent* self;
  QWebSocket socket;
  QObject context;  // declared after the socket: goes first, taking the connections along
  std::deque<TPending> pending;
  bool draining = false;
  int connecting = 0;
  bool open = false;  // the connected event was queued and no disconnect since
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

void TWebSocketComponent::Impl::drain() {
  // Not while Connect waits (its caller has not returned yet), and not re-entered from a
  // nested event loop inside a handler: order is kept, the outer drain goes on.
  if (draining || connecting > 0) return;
  draining = true;
  const std::shared_ptr<bool> stillAlive = alive;
  while (!pending.empty()) {
    const TPending event = std::move(pending.front());
    pending.pop_front();
    // An exception may not cross the event loop: it is reported like any unhandled one.
    try {
      deliver(event);
    } catch (const std::exception& e) {
      applog::vrid().EH(nullptr, e);
    } catch (...) {
      applog::vrid().EH(nullptr, std::runtime_error("unknown exception"));
    }
    if (!*stillAlive) return;  // a handler released the component
  }
  draining = false;
}

void TWebSocketComponent::Impl::deliver(const TPending& event) {
  switch (event.kind) {
    case TKind::Connected:
      if (self->OnConnect) self->OnConnect(self, &socket);
      return;
    case TKind::Disconnected:
      if (self->OnDisconnect) self->OnDisconnect(self, &socket);
      return;
    case TKind::Message:
      if (self->OnMessage) self->OnMessage(self, &socket, event.text);
      return;
  }
}

TWebSocketComponent::TWebSocketComponent() : d(std::make_unique<Impl>(this)) {
  Impl* p = d.get();
  QObject::connect(&p->socket, &QWebSocket::connected, &p->context, [p] {
    p->open = true;
    p->queue(Impl::TKind::Connected);
  });
  QObject::connect(&p->socket, &QWebSocket::disconnected, &p->context, [p] {
    // A connection that never opened raises no event: Connect reports the failure.
    if (!p->open) return;
    if (p->socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
      applog::vrid().error("TWebSocketComponent",
                           rtl::Variant("message refused: over " + std::to_string(p->self->MaxMessageBytes) +
                                        " bytes; the connection is closed"),
                           applog::xError);
    p->open = false;
    p->queue(Impl::TKind::Disconnected);
  });
  QObject::connect(&p->socket, &QWebSocket::textMessageReceived, &p->context,
                   [p](const QString& text) { p->queue(Impl::TKind::Message, Utf8Of(text)); });
}

TWebSocketComponent::~TWebSocketComponent() {
  *d->alive = false;
  QObject::disconnect(&d->socket, nullptr, nullptr, nullptr);
  d->socket.abort();
}

void TWebSocketComponent::Connect() {
  if (Active()) return;
  if (d->connecting > 0) throw EWebSocketError("a connection attempt is already under way");
  QWebSocket& s = d->socket;
  if (s.state() != QAbstractSocket::UnconnectedState) s.abort();

  QUrl url;
  url.setScheme(QStringLiteral("ws"));
  url.setHost(QString::fromStdString(HostName), QUrl::StrictMode);
  url.setPort(Port);
  url.setPath(QStringLiteral("/"));
  if (!url.isValid() || HostName.empty() || Port < 1 || Port > 65535)
    throw EWebSocketError("invalid WebSocket address: host \"" + HostName + "\", port " + std::to_string(Port));
  const std::string where = url.toString().toStdString();

  // Wait in a local loop; the events this raises stay queued until the caller is back.
  struct Guard {
    Impl* p;
    explicit Guard(Impl* impl) : p(impl) { ++p->connecting; }
    ~Guard() {
      if (--p->connecting == 0 && !p->pending.empty()) p->post();
    }
  } guard(d.get());

  QEventLoop loop;
  bool finished = false;
  bool timedOut = false;
  QString error;
  auto finish = [&] {
    finished = true;
    loop.quit();
  };
  QObject::connect(&s, &QWebSocket::connected, &loop, finish);
  QObject::connect(&s, &QWebSocket::disconnected, &loop, finish);
  QObject::connect(&s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &loop,
                   [&](QAbstractSocket::SocketError) {
                     if (error.isEmpty()) error = s.errorString();
                     finish();
                   });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    finish();
  });

  // Checked by Qt against each frame's header and each message's running size.
  s.setMaxAllowedIncomingFrameSize(MaxMessageBytes);
  s.setMaxAllowedIncomingMessageSize(MaxMessageBytes);
  s.open(url);
  if (!finished && s.state() != QAbstractSocket::ConnectedState) {
    timer.start(ConnectTimeout > 0 ? ConnectTimeout : 0);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (s.state() == QAbstractSocket::ConnectedState) return;

  if (error.isEmpty()) error = s.errorString();
  s.abort();
  if (timedOut)
    throw EWebSocketError(where + ": no connection within " + std::to_string(ConnectTimeout) + " ms");
  throw EWebSocketError(where + ": " + (error.isEmpty() ? std::string("connection closed") : error.toStdString()));
}

bool TWebSocketComponent::Active() const { return d->socket.state() == QAbstractSocket::ConnectedState; }

void TWebSocketComponent::SetActive(bool value) {
  if (value) {
    Connect();
  } else if (d->socket.state() != QAbstractSocket::UnconnectedState) {
    d->socket.close();
  }
}

bool TWebSocketComponent::Send(const std::string& text) {
  if (!Active()) return false;
  d->socket.sendTextMessage(TextOf(text));
  return true;
}

}  // namespace ws
