#include "korvane/cloudlog/cloud_logger.h"

#include <pthread.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/watch_messages.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/rtl/platform.h"

namespace cloudlog {

namespace {
// Only the last extension goes: "tool.v2.exe" gives "tool.v2". A name whose only dot comes first,
// such as ".tool", is kept whole.
std::string ExeBaseName() {
  std::string name = rtl::ExtractFileName(rtl::ExePath());
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}
// A thread's scratch record keeps its room between records, up to this much.
constexpr size_t kScratchKept = 64 * 1024;

// The three capacities are judged together and released together: 40, 20 and 10 KiB make 70 KiB,
// so all three go although none exceeds the limit alone. Swapping with an empty temporary frees
// the memory, which clear() would not.
void ReleaseLargeScratch(TLogMessageProtocol& r) {
  if (r.Data.capacity() + r.MessageData.capacity() + r.MessageText.capacity() <= kScratchKept) return;
  TBytes().swap(r.Data);
  TBytes().swap(r.MessageData);
  std::string().swap(r.MessageText);
}

// Fills the calling thread's id and name into its scratch record, once per thread.
void FillThreadOnce(TLogMessageProtocol& r) {
  if (r.ThreadNativeId != 0) return;
  r.ThreadNativeId = static_cast<uint64_t>(::gettid());
  r.ThreadName = CurrentThreadName();
}

}  // namespace

std::string CurrentThreadName() {
  // The main thread carries the program's name; "main" says more in a record.
  if (::gettid() == ::getpid()) return "main";
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

TCloudLoggerBody::TCloudLoggerBody()
    : FAppName(ExeBaseName()),
      FProcessId(static_cast<uint32_t>(::getpid())),
      FClientID(rtl::Now().value + static_cast<double>(FProcessId)),
      FFlushTimeout(CloudLog::FlushTimeout().count()) {}

TCloudLoggerBody::~TCloudLoggerBody() {
  // Stopped already (TCloudLogger is rtl::TJoined<>), with the flush of FlushAtStop.
  const std::chrono::milliseconds flush = FlushTimeout();
  if (uint64_t lost = Undelivered()) {
    std::fprintf(stderr, "cloudlog: %" PRIu64 " log records could not be delivered to %s within %.3g s\n", lost,
                 Broker().c_str(), static_cast<double>(flush.count()) / 1000.0);
  }
}

std::string TCloudLoggerBody::Broker() const {
  std::lock_guard lock(FBrokerLock);
  return FBroker;
}

void TCloudLoggerBody::SetBroker(const std::string& value) {
  std::lock_guard lock(FBrokerLock);
  if (value == FBroker && State() != TZMQState::Idle) return;
  FBroker = value;
  RequestConnect(FBroker, std::string(), TZSocketType::Dealer);
}

void TCloudLoggerBody::SetOnQe5Cmd(tCommandInEvent handler) {
  std::lock_guard lock(FHandlerLock);
  FonQe5Cmd = std::move(handler);
}

void TCloudLoggerBody::SetOnClassCommand(TClassCommandHandler handler) {
  std::lock_guard lock(FHandlerLock);
  FOnClassCommand = std::move(handler);
}

namespace {
// A call site's texts are the compiler's own (file names as the build gave them): kept up
// to a bound all the same, as every text of a record.
constexpr size_t MaxSiteText = 1024;

void FillCallSite(TLogMessageProtocol& r, const rtl::TCallSite* site) {
  if (site == nullptr || site->Line == 0) {
    r.SourceFile.clear();
    r.SourceLine = 0;
    r.SourceFunction.clear();
    return;
  }
  r.SourceFile.assign(site->File ? site->File : "");
  if (r.SourceFile.size() > MaxSiteText) r.SourceFile.resize(MaxSiteText);
  r.SourceLine = site->Line;
  r.SourceFunction.assign(site->Function ? site->Function : "");
  if (r.SourceFunction.size() > MaxSiteText) r.SourceFunction.resize(MaxSiteText);
}
}  // namespace

void TCloudLoggerBody::Send(const std::string& AService, const std::string& AMsg, int32_t ALevel, int32_t ADataFormat,
                        const TBytes& AData, const std::string& ALogClass, const TBytes& AMessageData,
                        const rtl::TCallSite* ASite) {
  const std::string& service = AService.empty() ? CloudLog::ServiceName() : AService;
  // Messages the full queue dropped are reported once there is room for the report.
  if (DroppedCount() > 0 && QueuedMessages() + 2 <= MaxQueuedMessages()) {
    if (uint64_t dropped = TakeDroppedCount()) {
      TLogMessageProtocol w = DroppedRecordsReport(dropped);
      w.ProcessId = FProcessId;
      w.AppName = FAppName;
      w.TimeStamp = rtl::Now().value;
      w.ClientID = FClientID.load();
      FillThreadOnce(w);
      SendRecord(service, [&w](TBytes& out) { return EncodeNumberedTo(out, w); });
    }
  }
  // The record is filled in the thread's own buffer and encoded straight into the queue's
  // node, whose buffers keep their room: once warm, a record allocates nothing.
  thread_local TLogMessageProtocol r;
  r.MessageText = AMsg;
  r.Level = ALevel;
  r.ProcessId = FProcessId;
  r.AppName = FAppName;
  r.TimeStamp = rtl::Now().value;
  r.DataFormat = ADataFormat;
  r.Data = AData;
  r.LogClass = ALogClass;
  r.MessageData = AMessageData;
  r.ClientID = FClientID.load();
  FillCallSite(r, ASite);
  FillThreadOnce(r);
  // The worker stamps the sequence number in place as libzmq takes the record.
  SendRecord(service, [](TBytes& out) { return EncodeNumberedTo(out, r); });
  ReleaseLargeScratch(r);
  if (vridDebugMode()) AddToVridLog(AMsg);
}

bool TCloudLoggerBody::ParseCommand(TZMessage& msg, std::string& service, TLogCommandProtocol& cmd) {
  service = msg.PopString();
  if (msg.Empty()) return false;  // no record after the service name
  msg.PopProtocolBuffer(cmd);
  return true;
}

void TCloudLoggerBody::DoRecv(TZMQCommand, TZMessage& msg, std::optional<TZFrame>&) {
  std::string service;
  TLogCommandProtocol cmd;
  if (!ParseCommand(msg, service, cmd)) return;
  TBytes reply;
  switch (cmd.Command) {
    case LOG_FORMAT_ALIVE: {
      static constexpr std::string_view AllGood = "AllGood";
      reply.assign(AllGood.begin(), AllGood.end());
      break;
    }
    case LOG_FORMAT_REQINIT: {
      std::string info = LoggerInfoStr();
      reply.assign(info.begin(), info.end());
      break;
    }
    case LOG_FORMAT_QE5: reply = QE5CMD(cmd.Args); break;
    case LOG_FORMAT_LIVE_WATCHES: reply = GetLiveWatches(); break;
    case LOG_FORMAT_MEMORY_USAGE: reply = GetMemoryUsage(cmd.Args); break;
    case LOG_FORMAT_CLASS_LOGGERS:
    case LOG_FORMAT_SET_CLASS_LOGGER: {
      TClassCommandHandler handler;
      {
        std::lock_guard lock(FHandlerLock);
        handler = FOnClassCommand;
      }
      if (!handler || !handler(cmd.Command, cmd.Args, reply)) return;
      break;
    }
    default: return;
  }
  Send(service, std::string(), static_cast<int32_t>(TLogLevel::Error), cmd.Command, reply, std::string(), TBytes());
}

TBytes TCloudLoggerBody::GetMemoryUsage(const TBytes& Args) {
  THandleArray handles;
  if (!Args.empty()) Decode(Args, handles);
  TGetInstancesMessage m(std::move(handles.Handles));
  rtl::TMessageManager::DefaultManager().SendMessage(this, m);
  m.Protocol.AllocatedBytes = static_cast<int64_t>(rtl::Platform().ResidentMemory());
  return Encode(m.Protocol);
}

namespace {
constexpr std::chrono::milliseconds LiveWatchesWait{1000};
}  // namespace

TBytes TCloudLoggerBody::GetLiveWatches() {
  TLiveWatchesMessage m;
  // The watches live on the main thread. One that does not answer within LiveWatchesWait
  // (a program that never processes its messages) is answered as having none, so the
  // worker goes back to sending records.
  rtl::SynchronizeFor([&] { rtl::TMessageManager::DefaultManager().SendMessage(this, m); }, LiveWatchesWait);
  TLogLiveWatchesProtocol p;
  p.Watches = m.GetWatches();
  return Encode(p);
}

TBytes TCloudLoggerBody::QE5CMD(const TBytes& Args) {
  TBytes raw = ZDecompress(Args);
  std::string command(raw.begin(), raw.end());
  std::string reply = "All Good";
  tCommandInEvent handler;
  {
    std::lock_guard lock(FHandlerLock);
    handler = FonQe5Cmd;
  }
  if (handler) handler(this, command, reply);
  return ZCompress(reply);
}

}  // namespace cloudlog
