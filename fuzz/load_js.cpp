// Arbitrary text through the serializer's loading path: the white-space removal must agree
// with a plain rescanning reference, and reading the text into objects (a sample class
// with every kind of property, and the logger configuration) must end in success or in
// ESerialError, never a crash, a hang, a leak or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "korvane/log/log_registry.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"
#include "korvane/serial/json_serial.h"
#include "korvane/serial/json_whitespace.h"
#include "korvane/serial/xlist_string.h"

namespace fuzzload {

enum TMode : int32_t { mOne, mTwo };
RTTI_ENUM(TMode, "fuzz.load", "mOne", "mTwo")

class TLeaf : public rtl::TObject {
  RTTI_DECLARE(TLeaf)
  ~TLeaf() override { delete Next; }
  std::string Text;
  int64_t Big = 0;
  uint8_t Small = 0;
  char Letter = 'a';
  TLeaf* Next = nullptr;  // owned: may be made by the reader
};
RTTI_CLASS(TLeaf, rtl::TObject, "fuzz.load", [](auto& c) {
  c.published("Text", &TLeaf::Text)
      .published("Big", &TLeaf::Big)
      .published("Small", &TLeaf::Small)
      .published("Letter", &TLeaf::Letter)
      .published("Next", &TLeaf::Next)
      .creatable();
})

class TRoot : public rtl::TPersistent {
  RTTI_DECLARE(TRoot)
  int32_t Count = 0;
  double Ratio = 0;
  bool Flag = false;
  TMode Mode = mOne;
  rtl::TSet<TMode> Modes;
  rtl::TDateTime When;
  rtl::Variant Any;
  rtl::TNotifyEvent onEvent;
  rtl::TObjectList<TLeaf>* Leaves() const { return leaves_.get(); }
  rtl::TStringList* Lines() const { return lines_.get(); }
  serial::TXListString* Words() const { return words_.get(); }
  rtl::TList<double>* Numbers() const { return numbers_.get(); }
  rtl::TObjectDictionary<std::string, TLeaf*>* Named() const { return named_.get(); }
  TLeaf* Leaf() const { return leaf_.get(); }

 private:
  std::unique_ptr<rtl::TObjectList<TLeaf>> leaves_ = std::make_unique<rtl::TObjectList<TLeaf>>();
  std::unique_ptr<rtl::TStringList> lines_ = std::make_unique<rtl::TStringList>();
  std::unique_ptr<serial::TXListString> words_ = std::make_unique<serial::TXListString>(rtl::dupIgnore, true, true);
  std::unique_ptr<rtl::TList<double>> numbers_ = std::make_unique<rtl::TList<double>>();
  std::unique_ptr<rtl::TObjectDictionary<std::string, TLeaf*>> named_ =
      std::make_unique<rtl::TObjectDictionary<std::string, TLeaf*>>();
  std::unique_ptr<TLeaf> leaf_ = std::make_unique<TLeaf>();
};
RTTI_CLASS(TRoot, rtl::TPersistent, "fuzz.load", [](auto& c) {
  c.published("Count", &TRoot::Count)
      .published("Ratio", &TRoot::Ratio)
      .published("Flag", &TRoot::Flag)
      .published("Mode", &TRoot::Mode)
      .published("Modes", &TRoot::Modes)
      .published("When", &TRoot::When)
      .published("Any", &TRoot::Any)
      .published("onEvent", &TRoot::onEvent)
      .published("Leaves", &TRoot::Leaves)
      .published("Lines", &TRoot::Lines)
      .published("Words", &TRoot::Words)
      .published("Numbers", &TRoot::Numbers)
      .published("Named", &TRoot::Named)
      .published("Leaf", &TRoot::Leaf)
      .creatable();
})

// The removal as stated: at each double quote, scan afresh for the closing quote.
std::string reference(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      size_t p = i + 1;
      bool closed = false;
      while (p < s.size()) {
        if (s[p] == '"') {
          closed = true;
          break;
        }
        if (s[p] == '\\') {
          if (p + 1 >= s.size() || s[p + 1] == '\n') break;
          p += 2;
        } else {
          ++p;
        }
      }
      if (closed) {
        out.append(s.substr(i, p + 1 - i));
        i = p + 1;
      } else {
        out.push_back('"');
        ++i;
      }
    } else if (blank(s[i])) {
      ++i;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

}  // namespace fuzzload

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzload;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (serial::RemoveJsonWhitespace(text) != reference(text)) std::abort();

  serial::TJSerial js;
  serial::tSerializeroptions options;
  options.fLogErrors = true;
  options.fLogInfo = (size % 2) == 0;
  options.fLevelpublic = (size % 3) == 0;
  try {
    TRoot root;
    js.LoadobjectJS(&root, std::string(text), &options);
    js.GetJSRaw(&root, &options);  // whatever was read can be written again
  } catch (const serial::ESerialError&) {
  }

  static auto* cfg = new applog::tLogCFG;  // its constructor makes a folder: once
  try {
    js.LoadobjectJS(cfg, std::string(text), nullptr);
  } catch (const serial::ESerialError&) {
  }
  for (applog::tLogClassCFG* e : *cfg->classes()) delete e;  // the list does not own them
  cfg->classes()->Clear();
  return 0;
}
