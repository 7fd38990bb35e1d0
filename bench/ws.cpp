// The messaging layer against the transport under it, over a real local WebSocket
// connection in one process: sending text messages through tWSClient (envelope, JSON,
// guid stamping) against QWebSocket sending the same JSON text, and receiving them into
// messages raised on the event bus against QWebSocket handing over the bare text.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <string>
#include <vector>

#include "korvane/startup/module_startup.h"
#include "korvane/ws/ws_client.h"
#include "korvane/ws/ws_module.h"

namespace {

constexpr int kBatch = 100;
const std::string kText = "the quick brown fox jumps over the lazy dog";

// Both ends of the connection live on this thread, so nothing is sent or received unless events
// are processed here. There is no timeout: a condition that never becomes true keeps this looping
// forever.
void PumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A server that counts what it receives and keeps the connection to the client.
struct TServer {
  TServer() : server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode) {
    // Port 0 lets the system pick a free port, which the clients read back through serverPort().
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
      // The newest connection replaces the earlier one in peer, but each accepted socket keeps its
      // own handler, so received adds up the messages of all connections.
      peer = server.nextPendingConnection();
      peer->setParent(&server);
      QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [this](const QString&) { ++received; });
    });
  }
  QWebSocketServer server;
  QWebSocket* peer = nullptr;
  long received = 0;
};

// A connected client, greeted and ready.
struct TClientSide {
  explicit TClientSide(TServer& s) : server(s) {
    client.client->Port = s.server.serverPort();
    client.client->ConnectTimeout = 5000;
    // The handler captures this, so the object must stay where it was built for as long as the
    // client can raise events.
    client.EventWatch([this](ws::twcEventType e, ws::twsMessage*, const std::string&) {
      if (e == ws::ceMsg) ++events;
    });
    client.connect();
    PumpUntil([&] { return s.peer && s.received >= 1; });  // the "mkinit" greeting
    // Dropping the greeting from the count lets a benchmark compare received with its own total.
    // Left at 1, the first wait for 100 would end after 99 texts.
    s.received = 0;
  }
  TServer& server;
  ws::tWSClient client;
  long events = 0;
};

void BM_SendThroughClient(benchmark::State& state) {
  TServer server;
  TClientSide side(server);
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) side.client.sendText(kText);
    sent += kBatch;
    // Both counts run on across iterations: the third batch waits for 300, not for another 100.
    PumpUntil([&] { return server.received >= sent; });
  }
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SendThroughClient)->UseRealTime();

void BM_SendRawWebSocket(benchmark::State& state) {
  TServer server;
  // This client's greeting is counted and cleared before the raw socket connects, so received
  // starts at 0 for the raw texts.
  TClientSide side(server);
  ws::twsMessage m;
  m.Kind = "mktext";
  m.DataString = kText;
  // The text is built once, outside the timed loop, so the loop measures only the transport.
  const QString json = QString::fromStdString(m.GetJson());
  QWebSocket raw;
  raw.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.server.serverPort())));
  PumpUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; });
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) raw.sendTextMessage(json);
    sent += kBatch;
    PumpUntil([&] { return server.received >= sent; });
  }
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SendRawWebSocket)->UseRealTime();

void BM_ReceiveThroughClient(benchmark::State& state) {
  TServer server;
  TClientSide side(server);
  auto m = ws::twsMessage::newText(kText, nullptr);
  const QString json = QString::fromStdString(m->GetJson());
  long want = 0;
  for (auto _ : state) {
    // Here peer is the server's end of side's connection; the TClientSide constructor returns only
    // once it is set.
    for (int i = 0; i < kBatch; ++i) server.peer->sendTextMessage(json);
    want += kBatch;
    PumpUntil([&] { return side.events >= want; });
  }
  state.SetItemsProcessed(want);
}
BENCHMARK(BM_ReceiveThroughClient)->UseRealTime();

void BM_ReceiveRawWebSocket(benchmark::State& state) {
  TServer server;
  QWebSocket raw;
  long got = 0;
  QObject::connect(&raw, &QWebSocket::textMessageReceived, &raw, [&](const QString&) { ++got; });
  raw.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.server.serverPort())));
  // The client end can report connected before the server's handler has run, so both are awaited;
  // the loop below dereferences peer.
  PumpUntil([&] { return server.peer != nullptr && raw.state() == QAbstractSocket::ConnectedState; });
  auto m = ws::twsMessage::newText(kText, nullptr);
  const QString json = QString::fromStdString(m->GetJson());
  long want = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) server.peer->sendTextMessage(json);
    want += kBatch;
    PumpUntil([&] { return got >= want; });
  }
  state.SetItemsProcessed(want);
}
BENCHMARK(BM_ReceiveRawWebSocket)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before the sockets, since PumpUntil relies on its event loop
  // to deliver their signals.
  QCoreApplication application(argc, argv);
  applog::StartModules();
  ws::StartWsModule();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
