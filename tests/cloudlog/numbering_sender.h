#pragma once
// A sender of numbered records over a plain Dealer socket, as a program's logger would send
// them, for the viewer's gap tests. One thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/cloudlog/zsocket.h"

namespace cloudlog::testing {

struct TNumberingSender {
  TZContext ctx;
  TZSocket socket{ctx, TZSocketType::Dealer};
  explicit TNumberingSender(const std::string& endpoint) { EXPECT_TRUE(socket.Connect(endpoint)); }
  void Send(uint64_t sequence, const std::string& text, const std::string& app = "numbered", uint32_t pid = 4242) {
    TLogMessageProtocol r;
    r.MessageText = text;
    r.AppName = app;
    r.ProcessId = pid;
    r.ClientID = 45000.25;
    r.Sequence = sequence;
    TZMessage m;
    m.PushProtocolBuffer(r);
    m.PushString("svc");
    m.PushEnum(static_cast<uint8_t>(TZMQCommand::ClientMessage), 1);
    m.PushEmptyFrame();
    ASSERT_TRUE(socket.Send(m));
  }
  // Whether a command from the viewer arrived within the time.
  bool CommandArrives(int timeoutMs) {
    if (socket.Poll(TZSocketPoll::Input, timeoutMs) != TZSocketPollResult::Available) return false;
    return socket.Receive() != nullptr;
  }
};

}  // namespace cloudlog::testing
