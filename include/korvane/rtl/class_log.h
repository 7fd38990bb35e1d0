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

// What code below the logger may ask of a class logger.
class TClassLog {
 public:
  // The switch: whether records from this logger are sent at all.
  virtual bool Enabled() const = 0;

  virtual void Send(const Variant& v, TLevel aLevel = xNormal) = 0;
  virtual void Send(const Variant& v, const TObject* aobject, TLevel aLevel) = 0;
  virtual void Send(const std::string& s, const Variant& v, TLevel aLevel) = 0;
  virtual void Send(const std::string& s, const TStrings* v) = 0;
  virtual void error(const Variant& v, TLevel aLevel = xError) = 0;
  virtual void error(const Variant& v, const TObject* aobject, TLevel aLevel) = 0;
  virtual void error(const std::string& s, const Variant& v, TLevel aLevel) = 0;
  virtual void warn(const Variant& v, TLevel aLevel = xWarn) = 0;
  virtual void warn(const Variant& v, const TObject* aobject, TLevel aLevel) = 0;
  virtual void warn(const std::string& s, const Variant& v, TLevel aLevel) = 0;
  virtual void info(const Variant& v) = 0;

 protected:
  TClassLog() = default;
  ~TClassLog() = default;
  TClassLog(const TClassLog&) = default;
  TClassLog& operator=(const TClassLog&) = default;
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
