/*
 * Gives the property writer and reader their common ground: questions about a property's type or
 * class, creation of objects from a class name, the settings a run starts with, the log, and
 * colour text. Class questions are answered by walking from a class up through its Parent links
 * and comparing names. Most of the code keeps no state; the exceptions are the static settings
 * that XRunConfig::Current reads and each facade's own log, which dolog fills.
 */
#include "korvane/json/persistence.h"

#include <algorithm>

#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/value.h"

namespace xjson {

RTTI_CLASS(XPersistence, rtl::TObject, "x.Persistence", [](auto&) {})

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 sequences pass through
// as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool containsNoCase(std::string_view s, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > s.size()) return false;
  for (size_t i = 0; i + part.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < part.size() && lowerAscii(s[i + k]) == lowerAscii(part[k])) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

// substr shortens the piece when s is shorter than the prefix, so the comparison then fails
// without reading past the end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

XPersistence::XPersistence() = default;
XPersistence::~XPersistence() = default;

// ---- type tests --------------------------------------------------------------------------

rtl::TTypeKind XPersistence::GetPropInfoType(const rtl::TPropInfo* APropInfo) {
  return APropInfo ? APropInfo->Kind() : rtl::tkUnknown;
}

const std::string& XPersistence::GetPropInfoName(const rtl::TPropInfo* APropInfo) {
  // Static because the function returns a reference: a null property needs a string that outlives
  // the call.
  static const std::string empty;
  return APropInfo ? APropInfo->Name : empty;
}

// Unlike GetPropInfoType and GetPropInfoName, this test and the next dereference the property at
// once, so it must not be null.
bool XPersistence::IsWriteOnly(const rtl::TPropInfo* APropInfo) { return !APropInfo->IsReadable(); }
bool XPersistence::IsReadOnly(const rtl::TPropInfo* APropInfo) { return !APropInfo->IsWritable(); }

// True for a class property with no object to nest: one that is unreadable or null, or, when
// AExcludeComponents is set, one that holds a component. Any other object gives false, as does a
// property that is not of class kind.
bool XPersistence::IsAssignableProperty(const rtl::TObject* AObject, const rtl::TPropInfo* APropInfo,
                                        bool AExcludeComponents) {
  if (!APropInfo || APropInfo->Kind() != rtl::tkClass) return false;
  // A property that cannot be read holds nothing the writer could nest.
  rtl::TObject* value = APropInfo->IsReadable() ? rtl::GetObjectProp(AObject, *APropInfo) : nullptr;
  if (!value) return true;
  return AExcludeComponents && IsComponent(value->ClassType());
}

bool XPersistence::IsAssignableProperty(const rtl::TObject* AObject, const rtl::TPropInfo* APropInfo) {
  return IsAssignableProperty(AObject, APropInfo, gExcludeComponents);
}

// The type-name tests from here to IsTime compare the whole name with case, which is what keeps
// "TDate" and "TDateTime" apart.
bool XPersistence::IsColor(std::string_view n) {
  return n == "TAlphaColor" || n == "TColor" || n == "TGraphicsColor";
}
bool XPersistence::IsStrokeKind(std::string_view n) { return n == "XGraphicsStrokeKind"; }
bool XPersistence::IsFillKind(std::string_view n) { return n == "XGraphicsFillKind"; }
bool XPersistence::IsDate(std::string_view n) { return n == "TDate"; }
bool XPersistence::IsDateTime(std::string_view n) { return n == "TDateTime"; }
bool XPersistence::IsTime(std::string_view n) { return n == "TTime"; }

// Looks for a generic list in the class or an ancestor, so a named descendant of TList<TItem>
// counts as well. AType may be any part of that name in any case, "item" for instance; an empty
// AType accepts every element type.
bool XPersistence::IsGenericList(rtl::TClass AClass, std::string_view AType) {
  for (rtl::TClass c = AClass; c; c = c->Parent) {
    // Both prefixes are needed, since "TObjectList<" does not begin with "TList<". The bracket
    // keeps a plain TList out.
    if (!startsWith(c->Name, "TList<") && !startsWith(c->Name, "TObjectList<")) continue;
    if (AType.empty() || containsNoCase(c->Name, AType)) return true;
  }
  return false;
}

bool XPersistence::IsGenericDictionary(rtl::TClass AClass) {
  for (rtl::TClass c = AClass; c; c = c->Parent)
    if (startsWith(c->Name, "TDictionary<") || startsWith(c->Name, "TObjectDictionary<")) return true;
  return false;
}

// The class itself counts, not just its ancestors. Names are compared instead of class pointers,
// so a class that only shares a listed name matches too.
bool XPersistence::IsDescendingClass(rtl::TClass AClass, std::initializer_list<std::string_view> AClassParentList) {
  for (rtl::TClass c = AClass; c; c = c->Parent)
    for (std::string_view n : AClassParentList)
      if (c->Name == n) return true;
  return false;
}

bool XPersistence::IsCollection(rtl::TClass AClass) { return IsDescendingClass(AClass, {"TCollection"}); }
bool XPersistence::IsComponent(rtl::TClass AClass) {
  return IsDescendingClass(AClass, {"TComponent", "XCustomComponent"});
}
bool XPersistence::IsControl(rtl::TClass AClass) { return IsDescendingClass(AClass, {"TControl"}); }
// Needs an ancestor named exactly "TList"; a name such as "TList<TItem>" does not match by itself
// and is left to IsGenericList.
bool XPersistence::IsList(rtl::TClass AClass) { return IsDescendingClass(AClass, {"TList"}); }
bool XPersistence::IsBitmap(rtl::TClass AClass) {
  return IsDescendingClass(AClass, {"TBitmap", "TPicture", "XBitmap"});
}
bool XPersistence::IsStrings(rtl::TClass AClass) { return IsDescendingClass(AClass, {"TStrings"}); }
bool XPersistence::IsFont(rtl::TClass AClass) { return IsDescendingClass(AClass, {"TFont"}); }

const std::string& XPersistence::GetPropInfoTypeName(const rtl::TPropInfo* APropInfo) {
  return APropInfo->TypeName();
}

const rtl::TTypeInfo* XPersistence::GetPropInfoDataTypeInfo(const rtl::TPropInfo* APropInfo) {
  if (!APropInfo || !APropInfo->Type) return nullptr;
  // A type with a BaseType, such as a subrange, is reported as that base, so callers see the type
  // that the values belong to.
  return APropInfo->Type->BaseType ? APropInfo->Type->BaseType : APropInfo->Type;
}

rtl::TClass XPersistence::GetPropInfoDataTypeInfoClassType(const rtl::TPropInfo* APropInfo) {
  return APropInfo && APropInfo->Type ? APropInfo->Type->ClassType : nullptr;
}

std::string XPersistence::GetEnumName(const rtl::TTypeInfo* ATypeInfo, int64_t AValue) {
  // Without type information the value is given as its decimal number, so the result still
  // identifies it.
  return ATypeInfo ? ATypeInfo->EnumName(AValue) : std::to_string(AValue);
}

// Appends to AValues without clearing it, and adds nothing when the property is neither an
// enumeration nor a set of one.
void XPersistence::GetEnumValues(rtl::TStrings& AValues, const rtl::TPropInfo* APropInfo) {
  if (!APropInfo || !APropInfo->Type) return;
  const rtl::TTypeInfo* t = APropInfo->Type;
  // A set has no names of its own; they come from its element type, which may be missing and is
  // therefore tested again below.
  if (t->Kind == rtl::tkSet) t = t->ElementType;
  if (!t || t->Kind != rtl::tkEnumeration) return;
  // The names are taken from the base type when there is one, so a subrange lists all names of its
  // base, not just those in its range.
  const rtl::TTypeInfo* names = t->BaseType ? t->BaseType : t;
  for (const std::string& n : names->EnumNames) AValues.Add(n);
}

// ---- the object factory ------------------------------------------------------------------

rtl::TObject* XPersistence::CreateObject(const std::string& AClassName, rtl::TClass BaseClass) {
  rtl::TClass cls = rtl::FindClass(AClassName);
  if (!cls) throw EXReaderException("Type \"" + AClassName + "\" not found");
  // A null BaseClass means that any registered class will do at this point; the kind test below
  // still applies.
  if (BaseClass && !cls->InheritsFrom(BaseClass))
    throw EXReaderException("Type \"" + AClassName + "\" does not inherit from " + BaseClass->Name);
  rtl::TObject* obj = nullptr;
  // Components, collection items and persistent classes are made the way they allow; any
  // other class has no way to be made from a name.
  if (IsControl(cls) || IsComponent(cls) || cls->InheritsFrom(rtl::TPersistent::StaticClass()))
    obj = rtl::CreateInstance(cls);
  // Reached for a class of another kind and also when CreateInstance returns null, so the caller
  // never receives a null pointer.
  if (!obj) throw EXReaderException("Type \"" + AClassName + "\" not supported");
  return obj;
}

// Gathers the static settings into one object for a run. Nothing here locks, so no other thread
// may change those settings during the call.
XRunConfig XRunConfig::Current() {
  XRunConfig c;
  c.ClassTypeVariable = XPersistence::ClassTypeVariable;
  c.ExcludeProperties = XPersistence::FExcludeProperties;
  c.IOReference = XPersistence::FIOReference;
  c.RootObject = XPersistence::FRootObject;
  c.OnCustomWriteProperty = XPersistence::FOnCustomWriteProperty;
  c.OnCustomReadProperty = XPersistence::FOnCustomReadProperty;
  return c;
}

void XPersistence::dolog(const std::string& s) {
  // With logging off nothing is stored or created; the list comes into being with the first logged
  // line, so until then Flogtext may be null.
  if (!Flog) return;
  if (!Flogtext) Flogtext = std::make_unique<rtl::TStringList>();
  Flogtext->Add(s);
}

// ---- colours and class names -------------------------------------------------------------

std::string ColorToHTMLEx(uint32_t AColor) {
  std::string r = "#";
  rtl::AppendHex(r, AColor, 6);
  return r;
}

// Reads "#RRGGBB" and skips the first character without looking at it. "#FF8000" gives 255, 128
// and 0, hence 0xFFFF8000; the short "#FF" gives 0xFFFF0000.
uint32_t HTMLToColorEx(std::string_view ahtml) {
  // Works for 0-9 and upper-case A-F: '9' is 57 - 48 = 9 and 'F' is 70 - 55 = 15. The characters
  // are not checked.
  auto digit = [](char c) { return static_cast<int>(static_cast<unsigned char>(c)) - (c < 'A' ? 48 : 55); };
  auto pair = [&](size_t pos) -> uint32_t {
    // A pair shorter than two characters counts 0.
    if (pos + 1 >= ahtml.size()) return 0;
    return static_cast<uint32_t>(digit(ahtml[pos]) * 16 + digit(ahtml[pos + 1]));
  };
  uint32_t rgb = pair(1) * 65536u + pair(3) * 256u + pair(5);
  // The text carries no alpha, so the colour is made fully opaque.
  return rgb | 0xFF000000u;
}

// These three getters rely on the layout HTMLToColorEx builds: red in bits 16 to 23, green in 8 to
// 15, blue in 0 to 7.
uint8_t GetColorRed(uint32_t AColor) { return static_cast<uint8_t>((AColor >> 16) & 0xFF); }
uint8_t GetColorGreen(uint32_t AColor) { return static_cast<uint8_t>((AColor >> 8) & 0xFF); }
uint8_t GetColorBlue(uint32_t AColor) { return static_cast<uint8_t>(AColor & 0xFF); }

// Takes the type argument out of a generic class name and drops its unit path:
// "TList<App.Model.TItem>" gives "TItem".
std::string qeCleanClass(std::string_view S) {
  size_t open = S.find('<');
  // A name without brackets gives an empty string, not the name itself, so callers can tell that
  // there was no type argument.
  if (open == std::string_view::npos) return {};
  size_t close = S.find('>', open + 1);
  if (close == std::string_view::npos) return {};
  std::string_view inner = S.substr(open + 1, close - open - 1);
  for (size_t dot = inner.find('.'); dot != std::string_view::npos; dot = inner.find('.'))
    inner.remove_prefix(dot + 1);
  return std::string(inner);
}

}  // namespace xjson
