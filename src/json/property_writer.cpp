/*
 * Walks an object tree by run-time type information and emits it as JSON through FWriter. Write
 * enters at WriteObject, which picks a JSON form from the class. Plain objects go on to
 * WriteSingleObject and WriteProperties, where a property passes SelectProperty and then
 * WriteProperty, and a contained object leads back to WriteObject. The path test reads the current
 * path from FWriter, so its answer depends on where in the document the writer stands. Settings,
 * wildcard prefixes and the nesting count are shared by the whole recursion.
 */
#include "property_writer.h"

#include <optional>

#include "korvane/json/graphics.h"
#include "json_scope.h"
#include "path_filter.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/collection.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/property_values.h"
#include "korvane/rtl/property_walk.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/utf.h"
#include "korvane/rtl/value.h"

namespace xjson {

RTTI_CLASS(XWriter, rtl::TObject, "x.Persistence", [](auto&) {})

void TPropPaths::AppendTo(rtl::TStringList& list) const {
  // An end is also the start of the next path. With text "root.aroot.bc" and ends 6 and 13, the
  // loop cuts characters 0 to 5 as root.a and 6 to 12 as root.bc. Removing an entry from ends
  // alone would give its text to the next path.
  std::size_t start = 0;
  for (const auto& [end, object] : ends) {
    list.AddObject(text.substr(start, end - start), object);
    start = end;
  }
}

XWriter::XWriter(std::ostream& AStream, const XRunConfig& AConfig)
    : XRunSettings(AConfig, true), OnCustomWriteProperty(AConfig.OnCustomWriteProperty), FWriter(AStream) {
  Init();
}

XWriter::XWriter(std::string& ATarget, const XRunConfig& AConfig)
    : XRunSettings(AConfig, true), OnCustomWriteProperty(AConfig.OnCustomWriteProperty), FWriter(ATarget) {
  Init();
}

XWriter::XWriter(std::ostream& AStream) : XWriter(AStream, XRunConfig::Current()) {}

XWriter::XWriter(std::string& ATarget) : XWriter(ATarget, XRunConfig::Current()) {}

XWriter::~XWriter() = default;

// Runs at the end of construction, when no log callback is set yet, so these setters write no log
// lines.
void XWriter::Init() {
  SetExcludeComponents(false);
  SetExcludeEvents(true);
  SetMode(xjDef);
  Log = false;
  fPropList = std::make_unique<rtl::TStringList>();
  DoPropList = true;
}

// ---- paths and patterns ------------------------------------------------------------------

void XWriter::GetWildIncs() {
  // Mode 2 takes its patterns from IncProps, otherwise ExProps is used. Write calls this before
  // the walk, so the lists must be complete by then.
  rtl::TClassLog& log = vrid();
  const bool logged = log.Enabled();
  FWildIncs = MakeWildIncs(FMode == xjInc ? IncProps : ExProps, logged);
  if (logged) log.Send("Wildincs", FWildIncs.get());
}

bool XWriter::CheckWild(std::string_view aname) {
  if (aname.find("xmonitor") == std::string_view::npos) return MatchesWild(FWildIncs.get(), aname);
  const std::string name(aname);
  return MatchesWild(FWildIncs.get(), aname, [&](const std::string& prefix) {
    vrid().Send("WILD:" + name, rtl::Variant(prefix), rtl::xNormal);
  });
}

// CheckPath leaves the property's full path in FFullPath, which is why the recording comes after
// it. When PathSink is set, PropList gets nothing. LetThrough calls this only in modes 1 and 2, so
// a run in mode 0 collects no paths.
bool XWriter::CheckProp(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  static constexpr TPathLog kSpelling{"   Writer ffullname: ", false, true, false};
  const bool pass = CheckPath(AProp, FWriter.fFullName, !FWriter.fObjName.empty(), kSpelling, *this);
  if (pass && DoPropList) {
    if (PathSink) PathSink->Add(FFullPath, AObject);
    else if (fPropList) fPropList->AddObject(FFullPath, AObject);
  }
  return pass;
}

// ---- documents ---------------------------------------------------------------------------

void XWriter::UseRunOptions(const XRunOptions& o) {
  LogEvents = o.logEvents;
  LogOnlyExcluded = o.logOnlyExcluded;
  ApplyOptions(o);
  FWriter.DecimalSeparator = kDocumentDecimalSeparator;
}

void XWriter::Write(rtl::TObject* AObject) {
  if (FMode != xjDef) GetWildIncs();
  WriteObject(AObject, std::string());
}

// With AName "rows" and two elements, the second null, the result is {"rows":[{...},null]}. Null
// elements keep their place, so indexes still agree with AArray.
void XWriter::WriteArray(const std::string& AName, const XObjectArray& AArray) {
  FWriter.WriteBeginObject();
  FWriter.WriteName(AName);
  FWriter.WriteBeginArray();
  for (rtl::TObject* o : AArray) {
    if (o) WriteSingleObject(o);
    else FWriter.WriteNull();
  }
  FWriter.WriteEndArray();
  FWriter.WriteEndObject();
}

void XWriter::WriteObject(rtl::TObject* AObject, const std::string& AName) {
  if (!AObject) {
    FWriter.WriteNull();
    return;
  }
  // The first matching form wins, so the order of the tests matters. An object whose class passes
  // IsList, IsCollection or IsStrings but which fails the cast drops to the later tests and, if
  // none takes it, is written as a plain object. The IO reference is asked only about classes that
  // no earlier form took; if it claims one, a single string replaces the object and its properties
  // are not visited.
  rtl::TClass cls = AObject->ClassType();
  if (XPersistence::IsGenericList(cls)) {
    WriteGenericList(AObject, AName);
  } else if (XPersistence::IsGenericDictionary(cls)) {
    WriteDictionary(AObject);
  } else if (auto* plain = XPersistence::IsList(cls) ? dynamic_cast<rtl::IGenericList*>(AObject) : nullptr) {
    FWriter.WriteBeginArray();
    for (int i = 0; i < plain->Count(); ++i) {
      rtl::TObject* e = plain->GetObject(i);
      if (e) WriteSingleObject(e);
      else FWriter.WriteNull();
    }
    FWriter.WriteEndArray();
  } else if (auto* coll = XPersistence::IsCollection(cls) ? dynamic_cast<rtl::TCollection*>(AObject) : nullptr) {
    FWriter.WriteBeginArray();
    for (int i = 0; i < coll->Count(); ++i) WriteSingleObject(coll->Items(i));
    FWriter.WriteEndArray();
  } else if (XPersistence::IsBitmap(cls)) {
    WriteBitmap(AObject);
  } else if (auto* strings = XPersistence::IsStrings(cls) ? dynamic_cast<rtl::TStrings*>(AObject) : nullptr) {
    FWriter.WriteBeginArray();
    for (int i = 0; i < strings->Count(); ++i) FWriter.WriteString(strings->Get(i));
    FWriter.WriteEndArray();
  } else if (auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference); io && io->NeedsObjectReference(cls)) {
    FWriter.WriteString(io->GetObjectReference(AObject));
  } else {
    WriteSingleObject(AObject);
  }
}

// A list's elements in its element kind; objects named "<member>.Item<i>" in the path,
// elements of no JSON form written as null, like properties without one.
struct XWriter::TElementWriting {
  XWriter& w;
  TElementNaming* naming;  // for lists of objects

  void String(int, const std::string& s) { w.FWriter.WriteString(s); }
  void Integer(int, int64_t v) { w.FWriter.WriteInteger(v); }
  void Double(int, double v) { w.FWriter.WriteDouble(v); }
  void Object(int i, rtl::TObject* e) {
    // The name is set before the element is written because the paths of its properties are tested
    // against it. naming is null for other element kinds, so this hook is valid only for a list
    // whose ElementKind is Object.
    naming->Name(i);
    if (e) w.WriteSingleObject(e);
    else w.FWriter.WriteNull();
  }
  bool Other(int) {
    w.FWriter.WriteNull();
    return true;
  }
};

// The element kind is known from the list itself, so a list of objects is written as
// objects whatever its element class is called.
void XWriter::WriteGenericList(rtl::TObject* AList, const std::string& AName) {
  auto* list = dynamic_cast<rtl::IGenericList*>(AList);
  if (!list) {
    WriteSingleObject(AList);
    return;
  }
  std::optional<TElementNaming> naming;
  if (list->ElementKind() == rtl::TElementKind::Object)
    naming.emplace(FWriter.fFullName, FWriter.fObjName, AName + ".Item");
  FWriter.WriteBeginArray();
  TElementWriting elements{*this, naming ? &*naming : nullptr};
  rtl::WriteListElements(*list, elements);
  FWriter.WriteEndArray();
}

void XWriter::WriteDictionary(rtl::TObject* ADictionary) {
  auto* dict = dynamic_cast<rtl::IGenericDictionary*>(ADictionary);
  const rtl::TTypeInfo* key = ADictionary->ClassType()->KeyType;
  // Only text keys and object values have a JSON form here.
  if (!dict || !dict->ValueClass() || !key || key->Kind != rtl::tkUString) {
    FWriter.WriteNull();
    return;
  }
  // Each entry becomes an object of its own with one member: keys a and b, with b holding null,
  // give [{"a":{...}},{"b":null}].
  FWriter.WriteBeginArray();
  dict->ForEachObject([this](const std::string& k, rtl::TObject* v) {
    FWriter.WriteBeginObject();
    FWriter.WriteName(k);
    if (v) WriteSingleObject(v);
    else FWriter.WriteNull();
    FWriter.WriteEndObject();
  });
  FWriter.WriteEndArray();
}

void XWriter::WriteBitmap(rtl::TObject* ABitmap) {
  auto* bmp = dynamic_cast<TBitmap*>(ABitmap);
  // An empty bitmap, or an object that is not a TBitmap, leaves hex empty and is written as an
  // empty string, not as null.
  std::string hex;
  if (bmp && !bmp->IsEmpty()) rtl::AppendHexBytes(hex, bmp->SaveToStream());
  FWriter.WriteString(hex);
}

void XWriter::WriteSingleObject(rtl::TObject* AObject) {
  FWriter.WriteBeginObject();
  // The class name member is outside the selection: no path list or callback can refuse it, only
  // an empty FClassTypeVariable leaves it out.
  const std::string& key = FClassTypeVariable;
  if (!key.empty()) {
    FWriter.WriteName(key);
    FWriter.WriteString(AObject->ClassName());
  }
  WriteProperties(AObject);
  FWriter.WriteEndObject();
}

// The properties in name order, each through the selection; the bound on nesting is the
// token writer's scope stack, which a deeper object would overflow first.
struct XWriter::TPropertyWriting {
  static constexpr int kMaxDepth = kMaxScopes;
  XWriter& w;

  bool Select(rtl::TObject* obj, const rtl::TPropInfo& p) { return w.SelectProperty(obj, &p); }
  void Member(rtl::TObject* obj, const rtl::TPropInfo& p, int) { w.WriteProperty(obj, &p); }
  [[noreturn]] static void TooDeep() { throw XJSONWriter::ETooManyDepthLevels(); }
};

void XWriter::WriteProperties(rtl::TObject* AObject) {
  if (!AObject) return;
  const TNestingStep nested(FDepth);
  TPropertyWriting properties{*this};
  rtl::WriteObjectProperties(AObject, AObject->ClassType()->SortedProperties(), FDepth, properties);
}

bool XWriter::SelectProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  const bool letThrough = LetThrough(AObject, AProp, true);
  if (Logging()) {
    if (!letThrough) RunLog("   Skipped " + AProp->Name);
    else if (!LogOnlyExcluded) RunLog("   Writing " + AProp->Name);
  }
  return letThrough;
}

void XWriter::WriteProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  bool canWrite = true;
  // The callback gets FWriter as well, so it can write the member in its own form and clear
  // canWrite. It must then write name and value together, because nothing more is written for this
  // property here.
  if (OnCustomWriteProperty) OnCustomWriteProperty(AObject, AProp->Name, AProp->Kind(), FWriter, canWrite);
  if (!canWrite) return;
  FWriter.WriteName(AProp->Name);
  if (AProp->Kind() == rtl::tkClass) {
    WriteClassProperty(AObject, AProp);
    return;
  }
  WritePropInfoValue(AObject, AProp);
  // The extra member follows Size only for fonts, and only when Size itself was let through and
  // not vetoed by the callback.
  if (AProp->Name == "Size" && XPersistence::IsFont(AObject->ClassType())) {
    FWriter.WriteName("IsPixelSize");
    FWriter.WriteBoolean(true);
  }
}

void XWriter::WriteClassProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  // An assignable property is written as the name of the component it points to, not as its
  // content; an empty string stands for no component. Otherwise the value goes through
  // WriteObject, where an unreadable or unset property becomes null. The callback runs second, so
  // it can overrule IsAssignableProperty.
  bool assignable = XPersistence::IsAssignableProperty(AObject, AProp, FExcludeComponents);
  if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, AProp->Name, assignable);
  rtl::TObject* value = AProp->IsReadable() ? rtl::GetObjectProp(AObject, *AProp) : nullptr;
  if (assignable) {
    auto* comp = dynamic_cast<rtl::TComponent*>(value);
    FWriter.WriteString(comp ? comp->Name() : std::string());
    return;
  }
  WriteObject(value, AProp->Name);
}

namespace {

// How the persistence dialect spells each value form (the document format's table).
struct TDocumentSpelling {
  XJSONWriter& w;
  rtl::TObject* root;

  void Integer(const rtl::TPropInfo& p, int64_t v) {
    // Only types that IsColor accepts are spelt as text, with 0 as gcNull; other integers stay
    // numbers. The cast to 32 unsigned bits turns a value such as -1 into 0xFFFFFFFF before the
    // conversion.
    if (!XPersistence::IsColor(p.TypeName())) w.WriteInteger(v);
    else if (v == 0) w.WriteString("gcNull");
    else w.WriteString(ColorToHTMLEx(static_cast<uint32_t>(v)));
  }
  void Int64(const rtl::TPropInfo&, int64_t v) { w.WriteInteger(v); }
  void Char(const rtl::TPropInfo&, int64_t code) {
    std::string s;
    // Only the low 16 bits are kept, so 0x10041 gives the same "A" as 0x41. Code 0 gives an empty
    // string rather than a NUL character.
    if (code != 0) rtl::AppendUtf8(s, static_cast<char32_t>(code & 0xFFFF));
    w.WriteString(s);
  }
  void Text(const rtl::TPropInfo&, const std::string& s) { w.WriteString(s); }
  void WideText(const rtl::TPropInfo&) { w.WriteNull(); }  // not read: written as null
  void Boolean(const rtl::TPropInfo&, bool b) { w.WriteBoolean(b); }
  void Enumeration(const rtl::TPropInfo&, int64_t v) { w.WriteInteger(v); }  // the ordinal, not the name
  void Set(const rtl::TPropInfo&, int64_t mask) { w.WriteInteger(mask); }
  void Float(const rtl::TPropInfo&, double d) { w.WriteDouble(d); }
  // The name the handler's code is published under in the root's class.
  void Method(const rtl::TPropInfo&, const rtl::TMethod& m) {
    // Handler names are looked up in the root's class, not in the class of the object that holds
    // the property. Code that is not found there gives an empty string, while no handler or no
    // root gives null.
    if (!m.HasCode() || !root) {
      w.WriteNull();
      return;
    }
    const rtl::TMethodInfo* info = root->ClassType()->FindMethodByCode(m.Code);
    w.WriteString(info ? info->Name : std::string());
  }
  // Objects have their own rule (WriteClassProperty); the rest have no JSON form.
  void Object(const rtl::TPropInfo&, rtl::TObject*) { w.WriteNull(); }
  void Variant(const rtl::TPropInfo&) { w.WriteNull(); }  // not read: written as null
  void Record(const rtl::TPropInfo&) { w.WriteNull(); }
  void None(const rtl::TPropInfo&) { w.WriteNull(); }
};

}  // namespace

void XWriter::WritePropInfoValue(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  if (!AProp->IsReadable()) {
    FWriter.WriteNull();
    return;
  }
  TDocumentSpelling spelling{FWriter, FRootObject};
  rtl::WritePropertyValue(AObject, *AProp, spelling);
}

}  // namespace xjson
