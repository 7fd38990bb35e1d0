/*
 * Writes an object and the objects it refers to as JSON text, using run-time type information.
 * WriteObject and WriteMember call each other down the object graph, appending to one shared
 * string. The nesting limit and the set of visited objects keep the recursion finite. Member
 * values other than objects are written as JSON strings, numbers included.
 */
#include "korvane/cloudlog/object_dump.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "korvane/rtl/hex.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/utf.h"
#include "korvane/rtl/value.h"

namespace cloudlog {

namespace {

// Invalid UTF-8 is repaired first, so bytes from 0x80 up can be copied unchanged.
void AppendJsonString(std::string& out, std::string_view raw) {
  std::string s = rtl::IsValidUtf8(raw) ? std::string(raw) : rtl::SanitizeUtf8(raw);
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          rtl::AppendUnicodeEscape(out, c, rtl::THexCase::Lower);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string Reference(const rtl::TObject* obj) {
  std::string text = "(" + obj->ClassName() + " @ ";
  rtl::AppendHex(text, reinterpret_cast<uintptr_t>(obj), 16);
  return text + ")";
}

class TDumper {
 public:
  TDumper(rtl::TMemberVisibility minVisibility, int maxNesting)
      : FMinVisibility(minVisibility), FMaxNesting(maxNesting) {}

  // Writes the object as a value at the given level. False when nothing was written.
  bool WriteObject(const rtl::TObject* obj, int level) {
    if (obj == nullptr || level > FMaxNesting) return false;
    // Objects stay in the set for the whole dump, so one reached twice by separate paths is also
    // written as a reference the second time.
    if (FVisited.count(obj)) {
      AppendJsonString(FOut, Reference(obj));
      return true;
    }
    FOut += "{";
    AppendJsonString(FOut, "@Class");
    FOut += ':';
    AppendJsonString(FOut, obj->ClassName());
    // Entered before the members are written, so that a member pointing back here finds it.
    FVisited.insert(obj);
    std::vector<std::string_view> written;
    rtl::TClass cls = obj->ClassType();
    for (const rtl::TFieldInfo* f : cls->Fields()) {
      if (static_cast<int>(f->Visibility) < static_cast<int>(FMinVisibility)) continue;
      WriteMember(obj, *f, level, written);
    }
    for (const rtl::TPropInfo* p : cls->Properties()) {
      // The minimum visibility applies to fields only; properties must be published whatever it
      // is.
      if (p->Visibility != rtl::TMemberVisibility::mvPublished || !p->IsReadable()) continue;
      WriteMember(obj, *p, level, written);
    }
    FOut += '}';
    return true;
  }

  std::string Take() { return std::move(FOut); }

 private:
  void WriteMember(const rtl::TObject* obj, const rtl::TMemberInfo& m, int level,
                   std::vector<std::string_view>& written) {
    for (std::string_view w : written)
      if (w == m.Name) return;
    // The first member of a name wins, and fields come before properties. The name is noted before
    // writing, so a member that fails still blocks later ones of that name.
    written.push_back(m.Name);
    // Marks the place before the comma, so cutting back removes the separator, the name and any
    // partial value together.
    size_t mark = FOut.size();
    try {
      FOut += ',';
      AppendJsonString(FOut, m.Name);
      FOut += ':';
      if (m.Kind() == rtl::tkClass) {
        rtl::TObject* ref = rtl::GetValue(obj, m).AsObject();
        if (ref == nullptr) {
          // A null reference is shown even at the depth limit.
          AppendJsonString(FOut, "(empty)");
        } else if (level >= FMaxNesting || !WriteObject(ref, level + 1)) {
          FOut.resize(mark);  // at the depth limit the member is left out
        }
      } else if (m.Kind() == rtl::tkSet) {
        std::string text;
        // Without a known element type the set is not read, and the placeholder below is written.
        if (m.Type && m.Type->ElementType) text = rtl::GetValue(obj, m).ToString();
        AppendJsonString(FOut, text.empty() ? std::string("[???]") : text);
      } else {
        AppendJsonString(FOut, rtl::GetValue(obj, m).ToString());
      }
    } catch (const std::exception&) {
      // A member that cannot be read is left out; the dump goes on.
      FOut.resize(mark);
    }
  }

  rtl::TMemberVisibility FMinVisibility;
  int FMaxNesting;
  std::string FOut;
  std::unordered_set<const rtl::TObject*> FVisited;
};

}  // namespace

// The root is level 1, so a limit below 1 gives an empty string, as does a null object.
std::string ObjectToJson(const rtl::TObject* AObject, rtl::TMemberVisibility AMinFieldVisibility, int AMaxNesting) {
  TDumper d(AMinFieldVisibility, std::min(AMaxNesting, MaxObjectDumpNesting));
  d.WriteObject(AObject, 1);
  return d.Take();
}

}  // namespace cloudlog
