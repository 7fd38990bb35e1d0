#include "korvane/ws/websocket_component.h"

#include <QAbstractSocket>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <deque>
#include <functional>

#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"

namespace ws {

struct TWebSocketComponent::Impl {
  explicit Impl(TWebSocketComponent* owner) : self(owner) {}

  // Events wait here until the event loop delivers them. A non-empty queue always has a
  // drain on its way or running (or Connect posts one when it returns).
  void queue(std::function<void()> fn) {
    const bool wasEmpty = pending.empty();
    pending.push_back(std::move(fn));
    if (wasEmpty) post();
  }
  void post() {
    QMetaObject::invokeMethod(&context, [this] { drain(); }, Qt::QueuedConnection);
  }
  void drain();

  TWebSocketComponent* self;
  QWebSocket socket;
  QObject context;  // declared after the socket: goes first, taking the connections along
  std::deque<std::function<void()>> pending;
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
    std::function<void()> fn = std::move(pending.front());
    pending.pop_front();
    // An exception may not cross the event loop: it is reported like any unhandled one.
    try {
      fn();
    } catch (const std::exception& e) {
      applog::vrid().EH(nullptr, e);
    } catch (...) {
      applog::vrid().EH(nullptr, std::runtime_error("unknown exception"));
    }
    if (!*stillAlive) return;  // a handler released the component
  }
  draining = false;
}

TWebSocketComponent::TWebSocketComponent() : d(std::make_unique<Impl>(this)) {
  Impl* p = d.get();
  QObject::connect(&p->socket, &QWebSocket::connected, &p->context, [p] {
    p->open = true;
    p->queue([p] {
      if (p->self->OnConnect) p->self->OnConnect(p->self, &p->socket);
    });
  });
  QObject::connect(&p->socket, &QWebSocket::disconnected, &p->context, [p] {
    // A connection that never opened raises no event: Connect reports the failure.
    if (!p->open) return;
    p->open = false;
    p->queue([p] {
      if (p->self->OnDisconnect) p->self->OnDisconnect(p->self, &p->socket);
    });
  });
  QObject::connect(&p->socket, &QWebSocket::textMessageReceived, &p->context, [p](const QString& text) {
    p->queue([p, message = text.toStdString()] {
      if (p->self->OnMessage) p->self->OnMessage(p->self, &p->socket, message);
    });
  });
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
  d->socket.sendTextMessage(QString::fromStdString(text));
  return true;
}

}  // namespace ws
