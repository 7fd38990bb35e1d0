#pragma once
// A bare Router socket playing the broker for client tests, and a capture of the
// protocol's event texts.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloudlog/fresh_port.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/rtl/message_manager.h"

namespace cloudlog::testing {

struct TBrokerPeer {
  TZContext ctx;
  // Declared after ctx, so the socket is destroyed before the context it was made from.
  TZSocket router{ctx, TZSocketType::Router};
  std::string endpoint;

  TBrokerPeer() {
    for (int tries = 0; tries < 20 && router.Bind(FreshLoopbackEndpoint()) < 0; ++tries) {
    }
    endpoint = router.LastEndpoint();
  }

  // Waits for one message, running main-thread work meanwhile (live watches need it).
  std::unique_ptr<TZMessage> Receive(int timeoutMs = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      rtl::ProcessMessages();
      if (router.Poll(TZSocketPoll::Input, 5) == TZSocketPollResult::Available) return router.Receive();
    }
    return nullptr;
  }

  // Sends [identity, "", command, frames...] to a client.
  void SendTo(const TZFrame& identity, uint8_t command, const std::vector<std::string>& frames) {
    TZMessage m;
    // Each push goes to the front, so the frames are added last to first and the identity, pushed
    // last, leads.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) m.PushString(*it);
    m.PushEnum(command, 1);
    m.PushEmptyFrame();
    m.Push(identity.Clone());
    router.Send(m);
  }
};

class TLogCapture {
 public:
  TLogCapture() {
    FId = rtl::TMessageManager::DefaultManager().Subscribe<TZMQLogMessage>(
        [this](const void*, TZMQLogMessage& m) {
          std::lock_guard lock(FLock);
          FTexts.push_back(m.Text);
        });
  }
  ~TLogCapture() { rtl::TMessageManager::DefaultManager().Unsubscribe(FId); }
  std::vector<std::string> Texts() {
    std::lock_guard lock(FLock);
    return FTexts;
  }
  bool WaitFor(const std::string& text, int timeoutMs = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      // Texts returns a copy, so FLock is free again before messages are processed and a handler
      // adds more.
      for (const auto& t : Texts())
        if (t == text) return true;
      rtl::WaitAndProcessMessages(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  int FId;
  std::mutex FLock;
  std::vector<std::string> FTexts;
};

}  // namespace cloudlog::testing
