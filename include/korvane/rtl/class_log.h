#pragma once
// The narrow logging edge of the platform layer. Modules below the logger (the JSON engine,
// the serializer) report diagnostics and reach the logger of a class only through this
// header; the logger library installs itself here when it starts, so those modules never
// include or link it.
//
// Ownership: the installed loggers belong to the logger library and live until the process
// ends; callers hold references, never ownership. Until a logger is installed every call
// reaches a silent logger (Enabled() is false, records are dropped) and ReportError writes
// to standard error, so a program that links none of the logger still loses no fault.
//
// Threading: installing is atomic; every function here is callable from any thread.
// Failure: nothing here throws; what an installed logger throws is its own contract.
//
// The gate (Gate()) is one relaxed atomic read through a pointer the logger sets: the class
// switch and the class's lowest wire level folded into one number, so a caller can ask
// whether a record would pass before it builds any text.
#include <atomic>
#include <cstdint>
#include <string>

#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TObject;
class TStrings;
class Variant;

// The level a caller gives.
enum TLevel : int32_t { xNormal = 0, xError = 1, xWarn = 2, xinfo = 3 };

// Where a record was made. The texts are the compiler's own literals (static storage), so a
// call site is three words copied by value. current() as a default argument takes the place
// of the call that uses it (the compiler builtins, which every compiler the tree builds
// with has; std::source_location is missing from some of them).
struct TCallSite {
  const char* File = "";
  uint32_t Line = 0;
  const char* Function = "";

  static constexpr TCallSite current(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                                     const char* function = __builtin_FUNCTION()) noexcept {
    return {file, line, function};
  }
};
using TWhere = TCallSite;

// A gate value above every wire level: the logger is switched off.
inline constexpr int32_t kGateClosed = 64;

// What code below the logger may ask of a class logger.
class TClassLog {
 public:
  // The switch: whether records from this logger are sent at all.
  virtual bool Enabled() const = 0;

  // The lowest wire level this logger sends now, kGateClosed or more when it is off.
  int32_t Gate() const noexcept {
    return fGate.load(std::memory_order_acquire)->load(std::memory_order_relaxed);
  }
  // Sends text already formatted, at a wire level, from a call site. The caller has asked
  // the gate and the process's filter; the logger counts the record and hands it on.
  virtual void SendFormatted(int32_t wireLevel, const std::string& text, const TCallSite& site) = 0;

  // The calls below take their caller's place through the defaulted last parameter.
  virtual void Send(const Variant& v, TLevel aLevel = xNormal, TWhere where = TWhere::current()) = 0;
  virtual void Send(const Variant& v, const TObject* aobject, TLevel aLevel, TWhere where = TWhere::current()) = 0;
  virtual void Send(const std::string& s, const Variant& v, TLevel aLevel, TWhere where = TWhere::current()) = 0;
  virtual void Send(const std::string& s, const TStrings* v, TWhere where = TWhere::current()) = 0;
  virtual void error(const Variant& v, TLevel aLevel = xError, TWhere where = TWhere::current()) = 0;
  virtual void error(const Variant& v, const TObject* aobject, TLevel aLevel, TWhere where = TWhere::current()) = 0;
  virtual void error(const std::string& s, const Variant& v, TLevel aLevel, TWhere where = TWhere::current()) = 0;
  virtual void warn(const Variant& v, TLevel aLevel = xWarn, TWhere where = TWhere::current()) = 0;
  virtual void warn(const Variant& v, const TObject* aobject, TLevel aLevel, TWhere where = TWhere::current()) = 0;
  virtual void warn(const std::string& s, const Variant& v, TLevel aLevel, TWhere where = TWhere::current()) = 0;
  virtual void info(const Variant& v, TWhere where = TWhere::current()) = 0;

 protected:
  TClassLog() = default;
  ~TClassLog() = default;
  TClassLog(const TClassLog&) = delete;
  TClassLog& operator=(const TClassLog&) = delete;
  // Points the gate at a value the logger keeps current; it must outlive this logger.
  void SetGateSource(const std::atomic<int32_t>* gate) noexcept { fGate.store(gate, std::memory_order_release); }

 private:
  static constexpr std::atomic<int32_t> kClosed{kGateClosed};
  std::atomic<const std::atomic<int32_t>*> fGate{&kClosed};
};

// What the logger library installs. Every entry must be set.
struct TLogHooks {
  TClassLog& (*classLog)(TClass cls);                          // the logger of a class
  TClassLog& (*processLog)();                                  // the process-wide logger
  void (*setClassLogging)(const std::string& name, bool on);   // a class's switch
  void (*reportError)(const std::string& context, const std::string& message);
};

// Installs the logger; a later call replaces the earlier one. `hooks` must outlive the
// process (a static object).
void InstallLogHooks(const TLogHooks* hooks);
bool LogHooksInstalled();

TClassLog& ClassLog(TClass cls);
TClassLog& ProcessLog();
void SetClassLogging(const std::string& name, bool on);
// A caught fault: the process-wide logger's error with the context as text, the message as
// value and level xError.
void ReportError(const std::string& context, const std::string& message);

}  // namespace rtl

#pragma GCC visibility pop
