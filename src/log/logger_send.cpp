// tLogTest: the send paths. Level mapping onto the wire, the cloud logger's filter,
// counting, and the hand-over of text and object records to CloudLog.
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/format.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/platform.h"
#include "variant_format.h"

namespace applog {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;

namespace {
// The mapping as the send paths use it: inlined, no call per message.
inline TLogLevel wireLevelOf(TLevel level) {
  // xNormal and values outside the enumeration leave the switch and become FYI.
  switch (level) {
    case xError: return TLogLevel::Error;
    case xWarn: return TLogLevel::Warning;
    case xinfo: return TLogLevel::Info;
    case xNormal: break;
  }
  return TLogLevel::FYI;
}
}  // namespace

cloudlog::TLogLevel WireLevel(TLevel level) { return wireLevelOf(level); }

// xNormal has no word of its own and gives an empty text, as level 1 does in WireLevelText.
std::string AppLevelText(TLevel level) {
  switch (level) {
    case xError: return "Error";
    case xWarn: return "Warning";
    case xinfo: return "Info";
    case xNormal: break;
  }
  return "";
}

// Works on the raw number a sent record carries. A number without a name is shown as digits, so 7
// gives "7".
std::string WireLevelText(int32_t level) {
  switch (level) {
    case 0: return "Info";
    case 1: return "";
    case 2: return "Warning";
    case 3: return "Error";
    default: return std::to_string(level);
  }
}


inline bool tLogTest::isOn() const { return Gate() < rtl::kGateClosed; }

bool tLogTest::Enabled() const { return isOn(); }

// One message raises this logger's count, the process-wide count and, when watches exist, the
// statistics that also keep the message times.
inline void tLogTest::count() {
  fmsgcount.Add();
  VridGlobalMsgCount.Add();
  if (TWatch* w = wm(); w && w->msgwatch) w->msgwatch->msg();
}

inline bool tLogTest::passes(int32_t wireLevel) const { return fmtlog::Admits(*this, wireLevel); }

void tLogTest::handOver(const std::string& text, int32_t wireLevel, int32_t dataFormat, const cloudlog::TBytes& data,
                        const rtl::TCallSite& site) {
  CloudLog::Send(text, wireLevel, std::string(), dataFormat, data, fOwnerClass, {}, &site);
}

void tLogTest::sendText(const std::string& text, TLevel aLevel, const rtl::TCallSite& site) {
  handOver(text, static_cast<int32_t>(wireLevelOf(aLevel)), cloudlog::LOG_FORMAT_NONE, {}, site);
}

void tLogTest::sendObject(const rtl::Variant& v, const rtl::TObject* aobject, TLogLevel level,
                          rtl::TMemberVisibility vis, int depth, const rtl::TCallSite& site) {
  // The class's level and the process's filter hold here too: text only for what is sent.
  if (!passes(static_cast<int32_t>(level))) return;
  CloudLog::SendObject(rtl::VarToStr(v), aobject, vis, depth, level, std::string(), fOwnerClass, {}, &site);
}

void tLogTest::SendFormatted(int32_t wireLevel, const std::string& text, const rtl::TCallSite& site) {
  if (!passes(wireLevel)) return;  // the caller asked; the settings may have changed since
  handOver(text, wireLevel, cloudlog::LOG_FORMAT_NONE, {}, site);
  count();
}

void tLogTest::Send(const rtl::Variant& v, TLevel aLevel, rtl::TWhere where) {
  if (!isOn()) return;
  if (passes(static_cast<int32_t>(wireLevelOf(aLevel))))
    sendText(rtl::VarToStr(v), aLevel, where);  // text only for what is sent
  count();
}

void tLogTest::Send(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel, rtl::TWhere where) {
  if (!isOn()) return;
  sendObject(v, aobject, WireLevel(aLevel), rtl::TMemberVisibility::mvPublished, 5,
             where);
  count();
}

void tLogTest::Send(const std::string& s, const rtl::Variant& v, TLevel aLevel, rtl::TWhere where) {
  if (!isOn()) return;
  if (passes(static_cast<int32_t>(wireLevelOf(aLevel))))
    sendText(s + " = " + VariantToStr(v, false), aLevel, where);
  count();
}

void tLogTest::Send(const std::string& s, const rtl::TStrings* v, rtl::TWhere where) {
  if (!isOn()) return;
  if (v && passes(static_cast<int32_t>(TLogLevel::Info))) {
    std::string text = v->CommaText();
    handOver(s + " (" + std::to_string(v->Count()) + ")", static_cast<int32_t>(TLogLevel::Info),
             cloudlog::LOG_FORMAT_TSTRINGS, cloudlog::TBytes(text.begin(), text.end()), where);
  }
  count();
}

void tLogTest::SendBig(const rtl::Variant& v, const rtl::TObject* aobject) {
  if (!isOn()) return;
  sendObject(v, aobject, TLogLevel::Info, rtl::TMemberVisibility::mvPrivate, 10, {});
  count();
}

void tLogTest::error(const rtl::Variant& v, TLevel aLevel, rtl::TWhere where) {
  if (!isOn()) return;
  Send(v, aLevel, where);
  count();
}

void tLogTest::error(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel, rtl::TWhere where) {
  if (!isOn()) return;
  Send(v, aobject, aLevel, where);
  count();
}

void tLogTest::error(const std::string& s, const rtl::Variant& v, TLevel aLevel, rtl::TWhere where) {
  if (!isOn()) return;
  Send(s, v, aLevel, where);
  count();
}

void tLogTest::warn(const rtl::Variant& v, TLevel aLevel, rtl::TWhere where) { error(v, aLevel, where); }
void tLogTest::warn(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel, rtl::TWhere where) {
  error(v, aobject, aLevel, where);
}
void tLogTest::warn(const std::string& s, const rtl::Variant& v, TLevel aLevel, rtl::TWhere where) {
  error(s, v, aLevel, where);
}

void tLogTest::info(const rtl::Variant& v, rtl::TWhere where) {
  if (!isOn()) return;
  Send(v, xinfo, where);
  count();
}

void tLogTest::vs(const rtl::Variant& v) { Send(v, xNormal); }

// A null object is dropped before its class name is asked for, and nothing is counted.
void tLogTest::vo(const rtl::TObject* aobject) {
  if (!isOn() || !aobject) return;
  SendBig(rtl::Variant(aobject->ClassName()), aobject);
}

void tLogTest::Log(const std::string& adesc, const rtl::Variant& aval, const std::string& acol,
                   const rtl::TObject*) {
  if (!isOn()) return;
  std::string value = rtl::VarToStr(aval);
  if (logtoserver) {
    TLogLevel level = acol == "red" ? TLogLevel::Error : acol == "blue" ? TLogLevel::Warning : TLogLevel::Info;
    if (passes(static_cast<int32_t>(level)))
      handOver(adesc + " = " + value, static_cast<int32_t>(level), cloudlog::LOG_FORMAT_NONE, {}, {});
  }
  if (logtodebug) rtl::Platform().DebugOutput(adesc + " " + value);
}

// The handler of the logger flog() returns is called, whichever logger was asked. Nothing is sent
// or counted, and this logger's switch is not consulted.
void tLogTest::AppLog(const rtl::Variant& v, TLevel aLevel) {
  tLogTest* f = flog();
  if (f && f->fonAppLog) f->fonAppLog(v, AppLevelText(aLevel));
}

void tLogTest::EH(rtl::TObject* sender, const std::exception& E) {
  if (!isOn()) return;
  std::string text = E.what();
  // The class of the sender follows the message directly, as in "out of range(TFoo)"; without a
  // sender the message stands alone.
  if (sender) text += "(" + sender->ClassName() + ")";
  Send(rtl::Variant("UNHANDLED EXCEPTION " + text), xNormal);
  tLogTest* f = flog();
  // The record is sent before the handler runs, so it is already on its way if the handler throws.
  if (f && f->fonEH) f->fonEH(sender, E);
}

}  // namespace applog
