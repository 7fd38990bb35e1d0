/*
 * Routes logging calls from the run time to whatever logger has been installed, through one atomic
 * pointer to a table of hooks. Until a table is installed, log lookups give a shared logger that
 * drops everything, so callers get a usable reference either way; only error reports still come
 * out, on stderr.
 */
#include "korvane/rtl/class_log.h"

#include <atomic>
#include <cstdio>

#include "korvane/rtl/object.h"
#include "korvane/rtl/rtti.h"

namespace rtl {

RTTI_ENUM(TLevel, "liblogtest", "xNormal", "xError", "xWarn", "xinfo")

namespace {

class TSilentLog final : public TClassLog {
 public:
  bool Enabled() const override { return false; }
  void SendFormatted(int32_t, const std::string&, const TCallSite&) override {}
  void Send(const Variant&, TLevel, TWhere) override {}
  void Send(const Variant&, const TObject*, TLevel, TWhere) override {}
  void Send(const std::string&, const Variant&, TLevel, TWhere) override {}
  void Send(const std::string&, const TStrings*, TWhere) override {}
  void error(const Variant&, TLevel, TWhere) override {}
  void error(const Variant&, const TObject*, TLevel, TWhere) override {}
  void error(const std::string&, const Variant&, TLevel, TWhere) override {}
  void warn(const Variant&, TLevel, TWhere) override {}
  void warn(const Variant&, const TObject*, TLevel, TWhere) override {}
  void warn(const std::string&, const Variant&, TLevel, TWhere) override {}
  void info(const Variant&, TWhere) override {}
};

// Built on first call, so a static initialiser in another source file can already log through it.
TSilentLog& SilentLog() {
  static TSilentLog log;
  return log;
}

// Constant-initialised, so installing works from any static initialiser.
constinit std::atomic<const TLogHooks*> gHooks{nullptr};

}  // namespace

// Only the pointer is kept: the table must outlive every later call. Null brings back the silent
// state.
void InstallLogHooks(const TLogHooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

bool LogHooksInstalled() { return gHooks.load(std::memory_order_acquire) != nullptr; }

TClassLog& ClassLog(TClass cls) {
  // Loaded once, so the test and the call use the same table even if another is installed in
  // between.
  const TLogHooks* hooks = gHooks.load(std::memory_order_acquire);
  return hooks ? hooks->classLog(cls) : SilentLog();
}

TClassLog& ProcessLog() {
  const TLogHooks* hooks = gHooks.load(std::memory_order_acquire);
  return hooks ? hooks->processLog() : SilentLog();
}

void SetClassLogging(const std::string& name, bool on) {
  // Without hooks the request is dropped, not remembered for a later install.
  if (const TLogHooks* hooks = gHooks.load(std::memory_order_acquire)) hooks->setClassLogging(name, on);
}

void ReportError(const std::string& context, const std::string& message) {
  if (const TLogHooks* hooks = gHooks.load(std::memory_order_acquire)) {
    hooks->reportError(context, message);
    return;
  }
  std::fprintf(stderr, "%s = %s\n", context.c_str(), message.c_str());
}

TClassLog& TObject::vrid() const { return ClassLog(ClassType()); }

}  // namespace rtl
