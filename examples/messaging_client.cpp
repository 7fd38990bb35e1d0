// messaging_client: connects to a messaging server, sends one text once the server has
// given it an identifier, and prints every message until a text message arrives.
//
//   messaging_client HOST PORT TEXT
//
// Try it with the demo server: `korvane-wsserver --port 5420 --send hello`, then
// `messaging_client 127.0.0.1 5420 "hi there"`. Exit code 0 when a text message arrived,
// 1 when the connection failed or nothing came within ten seconds, 2 on a usage error.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <korvane/startup/module_startup.h>
#include <korvane/ws/ws_client.h>
#include <korvane/ws/ws_module.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: messaging_client HOST PORT TEXT\n");
    return 2;
  }
  // The client's events come through Qt's event loop, on this (the main) thread.
  QCoreApplication application(argc, argv);
  applog::StartModules();
  ws::StartWsModule();

  int result = 1;
  {
    ws::tWSClient client(argv[1]);
    client.client->Port = std::atoi(argv[2]);
    client.client->ConnectTimeout = 5000;  // milliseconds
    const std::string text = argv[3];

    // Handlers run in the order they were registered; the message is only lent to them.
    client.EventWatch([&](ws::twcEventType event, ws::twsMessage* message, const std::string&) {
      switch (event) {
        case ws::ceGotGuid:
          std::printf("identifier %s\n", client.guid().c_str());
          client.sendText(text);  // an "mktext" message, stamped with the identifier
          break;
        case ws::ceMsg:
          std::printf("message %s: %s\n", message->Kind.c_str(), message->DataString.c_str());
          if (message->Kind == ws::mktext) {
            result = 0;
            QCoreApplication::quit();
          }
          break;
        case ws::ceDisCon:
          QCoreApplication::quit();
          break;
        default:
          break;
      }
    });

    // On connecting the client greets the server with an "mkinit" message by itself. A
    // failed connect is logged through the client's class logger and raises no event.
    client.connect();
    if (client.client->Active()) {
      QTimer::singleShot(10000, &application, &QCoreApplication::quit);
      QCoreApplication::exec();
    } else {
      std::fprintf(stderr, "messaging_client: cannot connect to %s:%s\n", argv[1], argv[2]);
    }
    client.disConnect();
  }

  ws::ShutdownWsModule();
  applog::ShutdownModules();
  return result;
}
