#include "korvane/ws/ws_message.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>

#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "korvane/json/persistence.h"
#include "korvane/json/xj_ops.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace ws {

RTTI_CLASS(twsMessage, rtl::TObject, "x.ws.shared", [](auto& c) {
  c.published("guid", &twsMessage::guid)
      .published("Kind", &twsMessage::Kind)
      .published("fn", &twsMessage::fn)
      .published("data", &twsMessage::data)
      .published("DataString", &twsMessage::DataString)
      .published("MsgGuid", &twsMessage::MsgGuid)
      .published("ReplyGuid", &twsMessage::ReplyGuid)
      .creatable();
})

namespace {

// The text members of the envelope, in the order the persistence engine writes them (its
// property order, names compared without case); "data" goes between the first two.
using TTextMember = std::string twsMessage::*;
struct TMemberName {
  std::string_view name;
  TTextMember member;  // nullptr: "data"
};
constexpr std::array<TMemberName, 7> kMembers{{
    {"data", nullptr},
    {"DataString", &twsMessage::DataString},
    {"fn", &twsMessage::fn},
    {"guid", &twsMessage::guid},
    {"Kind", &twsMessage::Kind},
    {"MsgGuid", &twsMessage::MsgGuid},
    {"ReplyGuid", &twsMessage::ReplyGuid},
}};
constexpr size_t kMsgGuidMember = 5;

// Whether the message reads and writes exactly as the persistence engine would without
// the engine: a plain envelope (no subclass, no attached object for writing) and none of
// the engine's process-wide hooks or traces switched on. Otherwise the engine does it, so
// its hooks run and its trace stays complete.
bool EngineHooksIdle() {
  return !xjson::xJsonLog.load(std::memory_order_relaxed) &&
         !rtl::ClassLog(xjson::tXJOps::StaticClass()).Enabled();
}

bool WritesDirectly(const twsMessage& m) {
  return m.data == nullptr && m.ClassType() == twsMessage::StaticClass() &&
         !xjson::XPersistence::FOnCustomWriteProperty && EngineHooksIdle();
}

bool ReadsDirectly(const twsMessage& m) {
  return m.ClassType() == twsMessage::StaticClass() && !xjson::XPersistence::FOnCustomReadProperty &&
         EngineHooksIdle();
}

// Whether the text goes between quotes exactly as it is, written or read: the writer's own
// rule (xjson::IsPlainJsonText). The reader takes such a text back unchanged, since it
// holds no quote and no backslash.
bool IsPlain(std::string_view s) { return xjson::IsPlainJsonText(s); }

// The envelope as the engine writes it: the class-type member, then every property, a
// missing "data" object as empty text.
std::string WriteEnvelope(const twsMessage& m) {
  std::string text;
  {
    xjson::XJSONWriter w(text);
    w.WriteBeginObject();
    const std::string& classKey = xjson::XPersistence::ClassTypeVariable;
    if (!classKey.empty()) w.WriteName(classKey).WriteString(m.ClassName());
    for (const TMemberName& f : kMembers) w.WriteName(f.name).WriteString(f.member ? m.*f.member : std::string_view());
    w.WriteEndObject();
  }  // the writer hands its text over here
  return text;
}

// The same text put together directly, when no name or value needs an escape (the usual
// envelope); nullopt otherwise.
std::optional<std::string> WritePlainEnvelope(const twsMessage& m) {
  const std::string& classKey = xjson::XPersistence::ClassTypeVariable;
  const std::string& className = m.ClassName();
  if (!IsPlain(classKey) || !IsPlain(className)) return std::nullopt;
  size_t size = classKey.size() + className.size() + 8;
  for (const TMemberName& f : kMembers) {
    if (!f.member) continue;
    const std::string& value = m.*f.member;
    if (!IsPlain(value)) return std::nullopt;
    size += value.size();
  }
  std::string text;
  text.reserve(size + 96);  // the member names and their punctuation
  text += '{';
  if (!classKey.empty()) text.append("\"").append(classKey).append("\":\"").append(className).append("\",");
  for (const TMemberName& f : kMembers) {
    text.append("\"").append(f.name).append("\":\"");
    if (f.member) text.append(m.*f.member);
    text.append("\",");
  }
  text.back() = '}';
  return text;
}

// Where a received member's text is kept until the whole envelope has been read: in the
// received text itself when it needed no unescaping, else in `owned`.
struct TEnvelopeText {
  std::array<std::string_view, kMembers.size()> values;
  std::array<bool, kMembers.size()> present{};
  std::array<std::string, kMembers.size()> owned;
};

bool SameName(std::string_view known, std::string_view name) {
  return known.size() == name.size() && (known == name || rtl::SameText(known, name));
}

// The member with this name (compared without case), trying the one after the previous
// first since senders write them in order; nullptr for any other name.
const TMemberName* FindMember(std::string_view name, size_t& hint) {
  if (hint < kMembers.size() && SameName(kMembers[hint].name, name)) return &kMembers[hint++];
  for (size_t i = 0; i < kMembers.size(); ++i) {
    if (SameName(kMembers[i].name, name)) {
      hint = i + 1;
      return &kMembers[i];
    }
  }
  return nullptr;
}

// "data" as text names a component to look up, and the loaded message owns none: only the
// text members are kept.
void Keep(TEnvelopeText& out, const TMemberName* f, std::string_view value) {
  if (!f || !f->member) return;
  const auto i = static_cast<size_t>(f - kMembers.data());
  out.values[i] = value;
  out.present[i] = true;
}

void KeepOwned(TEnvelopeText& out, const TMemberName* f, std::string value) {
  if (!f || !f->member) return;
  const auto i = static_cast<size_t>(f - kMembers.data());
  out.owned[i] = std::move(value);
  Keep(out, f, out.owned[i]);
}

// The envelope in its plain form: one object of string members whose names and values
// hold only printable ASCII without a backslash, JSON white space between the tokens. Such
// text is read byte for byte; false for anything else, which ReadEnvelope takes on.
class TPlainEnvelopeScanner {
 public:
  explicit TPlainEnvelopeScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool Scan(TEnvelopeText& out) {
    size_t hint = 0;
    if (!Take('{')) return false;
    if (!Take('}')) {
      do {
        std::string_view name, value;
        if (!Quoted(name) || !Take(':') || !Quoted(value)) return false;
        Keep(out, FindMember(name, hint), value);
      } while (Take(','));
      if (!Take('}')) return false;
    }
    SkipSpace();
    return p_ == end_;
  }

 private:
  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool Take(char c) {
    SkipSpace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool Quoted(std::string_view& text) {
    if (!Take('"')) return false;
    const auto* close = static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
    if (!close) return false;
    text = std::string_view(p_, static_cast<size_t>(close - p_));
    p_ = close + 1;
    return IsPlain(text);
  }

  const char* p_;
  const char* end_;
};

// True when the text is one object whose known members all hold text (or that has none),
// with nothing after it: then the engine would load exactly these values and nothing
// else. Anything else (a fault, null, a number, an object under a known name) is left to
// the engine, which knows how each of those loads or fails. Other members are skipped.
bool ReadEnvelope(std::string_view text, TEnvelopeText& out) {
  if (text.empty()) return false;
  if (TPlainEnvelopeScanner(text).Scan(out)) return true;
  out = TEnvelopeText();
  try {
    xjson::XJSONReader r(text);
    if (r.Peek() != xjson::jstoBeginObject) return false;
    r.ReadBeginObject();
    size_t hint = 0;
    while (r.HasNext()) {
      if (r.Peek() != xjson::jstoName) return false;
      const TMemberName* f = FindMember(r.ReadName(), hint);
      if (!f) {
        r.SkipValue();
        continue;
      }
      if (r.Peek() != xjson::jstoText) return false;
      KeepOwned(out, f, r.ReadString());
    }
    r.ReadEndObject();
    return r.Peek() == xjson::jstoEOF;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string NewMsgGuid() { return rtl::FloatToStr(rtl::Now().value); }

twsMessage::twsMessage() : MsgGuid(NewMsgGuid()) {}

twsMessage::twsMessage(const std::string& aFromJson) {
  TEnvelopeText read;
  if (ReadsDirectly(*this) && ReadEnvelope(aFromJson, read)) {
    for (size_t i = 0; i < kMembers.size(); ++i)
      if (read.present[i]) (this->*kMembers[i].member).assign(read.values[i]);
    // The receiver's own identifier only when the text brings none.
    if (!read.present[kMsgGuidMember]) MsgGuid = NewMsgGuid();
    return;
  }
  MsgGuid = NewMsgGuid();
  // A failed load was logged by xjtoObject; the message keeps what it has.
  (void)xjson::xjtoObject(aFromJson, this);
}

std::unique_ptr<twsMessage> twsMessage::New(const std::string& akind) { return New(akind, {}, nullptr, {}); }

std::unique_ptr<twsMessage> twsMessage::New(const std::string& akind, const std::string& afn, rtl::TObject* aData,
                                            const std::string& aDataString) {
  auto m = std::make_unique<twsMessage>();
  m->Kind = akind;
  m->fn = afn;
  m->data = aData;
  m->DataString = aDataString;
  return m;
}

std::unique_ptr<twsMessage> twsMessage::newText(const std::string& atext, rtl::TObject* adata) {
  return New(std::string(mktext), {}, adata, atext);
}

std::unique_ptr<twsMessage> twsMessage::newFN(const std::string& afn, rtl::TObject* adata,
                                              const std::string& aDataString) {
  return New(std::string(mkfn), afn, adata, aDataString);
}

std::string twsMessage::GetJson() {
  if (!WritesDirectly(*this)) return xjson::xj(this);
  if (std::optional<std::string> plain = WritePlainEnvelope(*this)) return std::move(*plain);
  return WriteEnvelope(*this);
}

}  // namespace ws
