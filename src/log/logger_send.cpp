// tLogTest: the send paths. Level mapping onto the wire, the cloud logger's filter,
// counting, and the hand-over of text and object records to CloudLog.
#include "korvane/cloudlog/cloud_log.h"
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


// An attached class configuration decides alone, and fEnabled counts only without one. The relaxed
// load is enough because no other data is published through the flag.
inline bool tLogTest::isOn() const { return fMyCFG ? fMyCFG->enable() : fEnabled.load(std::memory_order_relaxed); }

bool tLogTest::Enabled() const { return isOn(); }

// One message raises this logger's count, the process-wide count and, when watches exist, the
// statistics that also keep the message times.
inline void tLogTest::count() {
  fmsgcount.Add();
  VridGlobalMsgCount.Add();
  if (TWatch* w = wm(); w && w->msgwatch) w->msgwatch->msg();
}

// With the filter at Warning, xWarn and xError pass while xinfo and xNormal do not.
inline bool tLogTest::passes(TLevel aLevel) { return wireLevelOf(aLevel) >= CloudLog::LogLevel(); }

// Does no filtering itself; the callers ask passes first, so that they can also skip building the
// text.
void tLogTest::sendText(const std::string& text, TLevel aLevel) {
  CloudLog::Send(text, static_cast<int32_t>(WireLevel(aLevel)), std::string(), cloudlog::LOG_FORMAT_NONE, {},
                 fOwnerClass, {});
}

// Object records do not go through passes. The level travels with the call, and the owner class is
// added as with text records.
void tLogTest::sendObject(const std::string& text, const rtl::TObject* aobject, TLogLevel level,
                          rtl::TMemberVisibility vis, int depth) {
  CloudLog::SendObject(text, aobject, vis, depth, level, std::string(), fOwnerClass);
}

void tLogTest::Send(const rtl::Variant& v, TLevel aLevel) {
  if (!isOn()) return;
  if (passes(aLevel)) sendText(rtl::VarToStr(v), aLevel);  // text only for what is sent
  // Counted even when the filter held the text back: the count tells how often an enabled logger
  // was asked, not how many records left.
  count();
}

void tLogTest::Send(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel) {
  if (!isOn()) return;
  // Published members only, with a depth of 5; SendBig goes down to private members and a depth of
  // 10.
  sendObject(rtl::VarToStr(v), aobject, WireLevel(aLevel), rtl::TMemberVisibility::mvPublished, 5);
  count();
}

void tLogTest::Send(const std::string& s, const rtl::Variant& v, TLevel aLevel) {
  if (!isOn()) return;
  // VariantToStr marks special values, so a null value logs as "label = #NULL". The one-argument
  // Send uses the plain conversion instead.
  if (passes(aLevel)) sendText(s + " = " + VariantToStr(v, false), aLevel);
  count();
}

void tLogTest::Send(const std::string& s, const rtl::TStrings* v) {
  if (!isOn()) return;
  // The list goes out only while the filter stands exactly at Info. A null list or another level
  // sends nothing but is still counted.
  if (v && CloudLog::LogLevel() == TLogLevel::Info) {
    std::string text = v->CommaText();
    // For the label "names" and the items a and b, the message is "names (2)" and the data bytes
    // are the comma text of the list.
    CloudLog::Send(s + " (" + std::to_string(v->Count()) + ")", static_cast<int32_t>(TLogLevel::Info),
                   std::string(), cloudlog::LOG_FORMAT_TSTRINGS, cloudlog::TBytes(text.begin(), text.end()),
                   fOwnerClass, {});
  }
  count();
}

// Always sent at Info, since the caller has no level to choose.
void tLogTest::SendBig(const rtl::Variant& v, const rtl::TObject* aobject) {
  if (!isOn()) return;
  sendObject(rtl::VarToStr(v), aobject, TLogLevel::Info, rtl::TMemberVisibility::mvPrivate, 10);
  count();
}

void tLogTest::error(const rtl::Variant& v, TLevel aLevel) {
  if (!isOn()) return;
  Send(v, aLevel);
  count();
}

void tLogTest::error(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel) {
  if (!isOn()) return;
  Send(v, aobject, aLevel);
  count();
}

void tLogTest::error(const std::string& s, const rtl::Variant& v, TLevel aLevel) {
  if (!isOn()) return;
  Send(s, v, aLevel);
  count();
}

// The level argument decides how the record is marked; the three warn forms add nothing of their
// own.
void tLogTest::warn(const rtl::Variant& v, TLevel aLevel) { error(v, aLevel); }
void tLogTest::warn(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel) { error(v, aobject, aLevel); }
void tLogTest::warn(const std::string& s, const rtl::Variant& v, TLevel aLevel) { error(s, v, aLevel); }

void tLogTest::info(const rtl::Variant& v) {
  if (!isOn()) return;
  Send(v, xinfo);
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
  // Converted once up front, because the server and the debug output both use it.
  std::string value = rtl::VarToStr(aval);
  if (logtoserver) {
    // The colour selects the level: "red" is Error, "blue" is Warning, and anything else,
    // including an empty colour, is Info. The comparison is exact, so "Red" counts as Info.
    TLogLevel level = acol == "red" ? TLogLevel::Error : acol == "blue" ? TLogLevel::Warning : TLogLevel::Info;
    if (level >= CloudLog::LogLevel())
      CloudLog::Send(adesc + " = " + value, static_cast<int32_t>(level), std::string(), cloudlog::LOG_FORMAT_NONE,
                     {}, fOwnerClass, {});
  }
  // Independent of the level filter: a line too low for the server still reaches the debug output.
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
