// Taking apart a received message as the client does: the parts go over a real in-process
// socket pair, are checked against their checksum trailer, then the delimiter, command
// byte, service and command record are popped and the command's arguments decoded.
// Input: parts separated by the byte 0xFF (an escape 0xFE 0xXX stands for the byte XX);
// the first input byte chooses whether a correct trailer is appended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/cloudlog/cloud_logger.h"
#include "cloudlog/murmur_hash.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/cloudlog/zmessage.h"

using namespace cloudlog;

namespace {
struct TPair {
  TZContext ctx;
  TZSocket in{ctx, TZSocketType::Pair};
  TZSocket out{ctx, TZSocketType::Pair};
  TPair() {
    in.Bind("inproc://fuzz");
    out.Connect("inproc://fuzz");
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPair* pair = new TPair();
  if (size == 0 || size > 4096) return 0;
  bool addTrailer = data[0] & 1;
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF) {
      parts.emplace_back();
    } else if (data[i] == 0xFE && i + 1 < size) {
      parts.back() += static_cast<char>(data[++i]);
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  if (parts.size() > 64) return 0;
  if (addTrailer) {
    TMurmurHash2A h;
    for (const auto& p : parts) h.Add(p.data(), p.size());
    uint32_t sum = h.Finish();
    parts.push_back(std::string{static_cast<char>(sum), static_cast<char>(sum >> 8), static_cast<char>(sum >> 16),
                                static_cast<char>(sum >> 24)});
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    TZFrame f(parts[i]);
    f.Send(pair->out.Handle(), i + 1 < parts.size());
  }
  TZMessage msg;
  if (!msg.Receive(pair->in)) return 0;
  try {
    if (msg.Count() < 2) return 0;
    msg.Pop();
    msg.PopEnum(1);
    std::string service;
    TLogCommandProtocol cmd;
    if (!TCloudLogger::ParseCommand(msg, service, cmd)) return 0;
    if (cmd.Command == LOG_FORMAT_MEMORY_USAGE && !cmd.Args.empty()) {
      THandleArray h;
      Decode(cmd.Args, h);
    } else if (cmd.Command == LOG_FORMAT_QE5) {
      ZDecompress(cmd.Args, 1 << 20);
    }
  } catch (const EZMQError&) {
  } catch (const EProtocolBufferError&) {
  } catch (const EZlibError&) {
  }
  return 0;
}
