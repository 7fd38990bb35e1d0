// tLogTest: the cloud logger's hooks (create, sent, command), which logger owns them, and
// the logger's own handlers.
#include "korvane/log/class_commands.h"
#include "logger_hooks.h"

#include <atomic>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"

namespace applog {

namespace {

using cloudlog::CloudLog;

// The cloud logger's hooks are single process-wide slots; remember which logger holds
// each so a logger that goes away can clear what it installed.
std::atomic<tLogTest*> gCreateHookOwner{nullptr};
std::atomic<tLogTest*> gSentHookOwner{nullptr};
std::atomic<tLogTest*> gCommandOwner{nullptr};
thread_local bool tReportingSentFailure = false;

}  // namespace

void ClaimCreateHook(tLogTest& logger) {
  // The logger constructed last before the broker client exists receives the client.
  gCreateHookOwner = &logger;
  CloudLog::SetOnLoggerCreate([&logger](void* sender, cloudlog::TCloudLogger* client) {
    logger.AfterLoggerCreate(sender, client);
  });
}

void ReleaseHooks(tLogTest& logger) {
  tLogTest* self = &logger;
  if (gCreateHookOwner.compare_exchange_strong(self, nullptr)) CloudLog::SetOnLoggerCreate(nullptr);
  self = &logger;
  if (gSentHookOwner.compare_exchange_strong(self, nullptr)) CloudLog::SetOnSend(nullptr);
  self = &logger;
  if (gCommandOwner.compare_exchange_strong(self, nullptr))
    if (auto client = CloudLog::Logger()) {
      client->SetOnQe5Cmd(nullptr);
      client->SetOnClassCommand(nullptr);
    }
}

void tLogTest::AfterLoggerCreate(void*, cloudlog::TCloudLogger* logger) {
  if (!logger) return;
  gCommandOwner = this;
  logger->SetOnQe5Cmd([this](void* sender, const std::string& acmd, std::string& r) { qe5CmdIn(sender, acmd, r); });
  logger->SetOnClassCommand(AnswerClassCommand);
}

void tLogTest::hookSent() {
  gSentHookOwner = this;
  CloudLog::SetOnSend([this](const std::string& msg, int32_t level, const std::string& svc, int32_t fmt,
                             const cloudlog::TBytes& data) { gSent(msg, level, svc, fmt, data); });
}

void tLogTest::SetOnLogSent(tLogTestSend handler) {
  fonLogSent = std::move(handler);
  hookSent();
}

void tLogTest::SetOnLogSentSimples(tLogTestSendSimples handler) {
  fonLogSentSimples = std::move(handler);
  hookSent();
}

void tLogTest::gSent(const std::string& AMsg, int32_t ALevel, const std::string& AService, int32_t ADataFormat,
                     const cloudlog::TBytes& AData) {
  // The failure report below is a sent record itself; while it is on its way the handlers
  // are not asked again, so a handler that always fails cannot loop.
  if (tReportingSentFailure) return;
  std::string text = WireLevelText(ALevel);
  try {
    if (fonLogSent) fonLogSent(AMsg, text, AService, ADataFormat, AData);
    if (fonLogSentSimples) fonLogSentSimples(AMsg, text);
  } catch (const std::exception& e) {
    tReportingSentFailure = true;
    try {
      vrid().error("gsent", rtl::Variant(std::string(e.what())), xError);
    } catch (...) {
    }
    tReportingSentFailure = false;
  }
}

void tLogTest::SetOnEH(tEHEvent handler) {
  if (this == flog()) {
    for (tLogTest* l : RegisteredLoggers()) l->fonEH = handler;
  }
  fonEH = std::move(handler);
}

void tLogTest::SetOnAppLog(tAppLogEvent handler) {
  if (this == flog()) {
    for (tLogTest* l : RegisteredLoggers()) l->fonAppLog = handler;
  }
  fonAppLog = std::move(handler);
}

}  // namespace applog
