/*
 * Fills objects by walking a JSON token stream and the published properties of each object
 * together. Read first prepares the wildcard prefixes if a selection mode is set; ReadObject then
 * hands containers to ReadContainer and other objects to ReadSingleObject. ReadProperties drives
 * the members through TMemberReading: SelectProperty decides, ReadProperty reads, and class-typed
 * values can lead back to ReadSingleObject. All of these share one token reader, so a step that
 * leaves a value unread or reads one too many puts the following members out of step. Object
 * references are only recorded on the way and need SolveReferences after the read.
 */
#include "property_reader.h"

#include <exception>

#include "korvane/json/graphics.h"
#include "json_scope.h"
#include "path_filter.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/property_values.h"
#include "korvane/rtl/property_walk.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"
#include "korvane/rtl/utf.h"
#include "korvane/rtl/value.h"

namespace xjson {

RTTI_CLASS(XObjectReference, rtl::TObject, "x.Persistence", [](auto&) {})
RTTI_CLASS(XReader, rtl::TObject, "x.Persistence", [](auto&) {})

namespace {

// The class or an ancestor is made by the registry through the self-persisting base's
// parameterless constructor.
bool selfPersisting(rtl::TClass c) {
  // A null class gives false, so MakeObject can rely on a non-null ABaseClass once this test has
  // passed.
  for (; c; c = c->Parent)
    if (c->CreateWay == rtl::TCreateWay::SelfPersisting) return true;
  return false;
}

std::string missingClassType(const std::string& key) {
  return "\"" + key + "\" property not found in Object descriptor.";
}

}  // namespace

XReader::XReader(std::istream& AStream, const XRunConfig& AConfig)
    : XRunSettings(AConfig, false), OnCustomReadProperty(AConfig.OnCustomReadProperty),
      FReader(std::make_unique<XJSONReader>(AStream)) {}

XReader::XReader(std::string_view AText, const XRunConfig& AConfig)
    : XRunSettings(AConfig, false), OnCustomReadProperty(AConfig.OnCustomReadProperty),
      FReader(std::make_unique<XJSONReader>(AText)) {}

XReader::XReader(std::istream& AStream) : XReader(AStream, XRunConfig::Current()) {}

XReader::XReader(std::string_view AText) : XReader(AText, XRunConfig::Current()) {}

XReader::~XReader() = default;

// ---- paths and patterns ------------------------------------------------------------------

std::string XReader::ChopIndex(std::string_view s, std::string_view aid) {
  // Cutting a step without its leading dot leaves two dots: with `aid` "Item",
  // root.Lines.Item3.Text becomes root.Lines..Text, and the collapse makes it root.Lines.Text.
  std::string r = xjson::ChopIndex(s, aid);
  CollapseDoubleDots(r);
  return r;
}

// Mode xjInc takes its patterns from the include list, the other modes from the exclude list. With
// logging on, the list is made even when no entry ends in "*", so that there is one to send;
// otherwise FWildIncs may be nullptr.
void XReader::GetWildIncs() {
  rtl::TClassLog& lg = vrid();
  const bool logged = lg.Enabled();
  FWildIncs = MakeWildIncs(FMode == xjInc ? IncProps : ExProps, logged);
  if (logged) lg.Send("WildIncs", FWildIncs.get());
}

bool XReader::CheckWild(std::string_view aname) { return MatchesWild(FWildIncs.get(), aname); }

// The test uses the token reader's path as it stands at this moment, so it belongs after the
// member's name has been read and before its value is.
bool XReader::CheckProp(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  static constexpr TPathLog kSpelling{"   Reader ffullname: ", true, false, true};
  (void)AObject;
  return CheckPath(AProp, FReader->fFullName, !FReader->fObjName.empty(), kSpelling, *this);
}

// ---- documents ---------------------------------------------------------------------------

void XReader::UseRunOptions(const XRunOptions& o) {
  // Both log flags are set before ApplyOptions, which may already log what it switches.
  logevents = o.logEvents;
  logOnlyExcluded = o.logOnlyExcluded;
  ApplyOptions(o);
  JSONReader().DecimalSeparator = kDocumentDecimalSeparator;
}

void XReader::Read(rtl::TObject* AObject) {
  // The prefixes are taken from the lists at this point, so the mode and the lists must be set
  // before Read; patterns added later have no effect on this run.
  if (FMode != xjDef) GetWildIncs();
  ReadObject(AObject);
}

// Goes straight to ReadSingleObject without trying ReadContainer, so the root value must be a JSON
// object. The caller owns the result.
rtl::TObject* XReader::Read(rtl::TClass AClass) {
  if (FMode != xjDef) GetWildIncs();
  return ReadSingleObject(AClass);
}

XObjectArray XReader::ReadArray(const std::string& AName) {
  std::vector<std::unique_ptr<rtl::TObject>> made;  // freed if the read fails
  FReader->ReadBeginObject();
  while (FReader->HasNext()) {
    if (FReader->ReadName() != AName) {
      FReader->SkipValue();
      continue;
    }
    FReader->ReadBeginArray();
    while (FReader->HasNext()) {
      if (FReader->IsNull()) {
        FReader->ReadNull();
        continue;
      }
      // No base class is given, so the class name in the element's own text is the only source for
      // its class. Null elements and objects that could not be made are left out, so the result
      // may be shorter than the array.
      made.emplace_back(ReadSingleObject(rtl::TClass{nullptr}));
    }
    FReader->ReadEndArray();
  }
  FReader->ReadEndObject();
  XObjectArray result;
  for (auto& o : made)
    if (o) result.push_back(o.release());
  return result;
}

// Does nothing unless the resolver is an IXPersistenceIO. The records hold plain pointers to the
// objects that own the properties, so those objects must still be alive when this is called.
void XReader::SolveReferences() {
  auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference);
  if (!io) return;
  for (const auto& ref : FReferences) rtl::SetObjectProp(ref->Instance, *ref->Prop, io->FindObject(ref->Id));
}

// Containers are tried first because their value is not a JSON object and ReadSingleObject would
// fail on its opening token.
void XReader::ReadObject(rtl::TObject* AObject) {
  if (!AObject) {
    FReader->ReadNull();
    return;
  }
  if (ReadContainer(AObject, AObject->ClassType())) return;
  ReadSingleObject(AObject);
}

// ---- objects -----------------------------------------------------------------------------

void XReader::ReadClassTypeMember(std::string* AClassName) {
  // An empty key means that the text carries no class names. Otherwise the class member must come
  // first: with the key "T", the text {"Name":"a","T":"X"} throws. A null AClassName still
  // consumes the member but drops the name, as an existing object keeps its class.
  const std::string& key = FClassTypeVariable;
  if (key.empty()) return;
  if (FReader->Peek() != jstoName) throw EXReaderException(missingClassType(key));
  if (FReader->ReadName() != key) throw EXReaderException(missingClassType(key));
  std::string name = FReader->ReadString();
  if (AClassName) *AClassName = std::move(name);
}

void XReader::ReadSingleObject(rtl::TObject* AObject) {
  FReader->ReadBeginObject();
  ReadClassTypeMember(nullptr);
  ReadProperties(AObject);
  FReader->ReadEndObject();
}

void XReader::ReadExistingObject(rtl::TObject* AObject) {
  if (!AObject) {
    FReader->ReadNull();
    return;
  }
  ReadSingleObject(AObject);
}

rtl::TObject* XReader::ReadSingleObject(rtl::TClass ABaseClass) {
  FReader->ReadBeginObject();
  std::string className;
  ReadClassTypeMember(&className);
  // The name in the text wins; the declared class only fills in when the text gives none.
  if (className.empty() && ABaseClass) className = ABaseClass->Name;
  // Held by a smart pointer so that an exception in the members frees it. When no object could be
  // made it is null: the members then match no property and are skipped, the closing brace is
  // still read, and the result is nullptr.
  std::unique_ptr<rtl::TObject> obj(MakeObject(className, ABaseClass));
  ReadProperties(obj.get());
  FReader->ReadEndObject();
  return obj.release();
}

rtl::TObject* XReader::MakeObject(const std::string& AClassName, rtl::TClass ABaseClass) {
  rtl::TObject* obj = nullptr;
  // A resolver that makes objects is asked; one that cannot (the loaded object itself, as
  // the object operations set it) leaves creation to the class registry, so lists of
  // objects still load.
  if (auto* io = dynamic_cast<IXBasePersistenceIO*>(FIOReference))
    obj = io->CreateObject(AClassName, ABaseClass);
  else
    obj = XPersistence::CreateObject(AClassName, ABaseClass);
  if (obj) return obj;
  // The last way: a declared class of the self-persisting family (its registry entry says
  // so; the reader knows no such class itself) is made through its own constructor.
  if (!selfPersisting(ABaseClass)) {
    vrid().error("ReadSingleObject", rtl::Variant("Type \"" + AClassName + "\" cannot be created"), rtl::xError);
    return nullptr;
  }
  // Makes the declared class itself, not AClassName, so a descendant named in the text is not
  // created on this way.
  obj = rtl::CreateInstance(ABaseClass);
  if (!obj) vrid().error("ReadSingleObject", rtl::Variant("Type \"" + ABaseClass->Name + "\" not supported"), rtl::xError);
  return obj;
}

// The members of a document object in their order; names the class does not publish (and
// names too long for any) are passed by. The bound on nesting is the token reader's scope
// stack, which a deeper document would overflow first.
struct XReader::TMemberReading {
  static constexpr int kMaxDepth = kMaxScopes;
  XReader& r;
  const std::vector<const rtl::TPropInfo*>& props;
  size_t hint = 0;  // the writer's name order makes the next property the likely one

  bool NextMember() {
    XJSONReader& in = *r.FReader;
    while (in.HasNext()) {
      // A null can be waiting here because ReadBitmap leaves it unread; it must go before the next
      // name can be read.
      if (in.Peek() != jstoNull) return true;
      in.ReadNull();
    }
    return false;
  }
  const rtl::TPropInfo* Find(rtl::TObject*) {
    const std::string name = r.FReader->ReadName();
    if (name.size() >= 256) return nullptr;
    // With properties A, B, C and the text order A, C, B: A matches at 0 and sets the hint to 1; C
    // is not B, so the scan finds it at 2 and sets the hint to 3; that is past the end, so B is
    // found by the scan and sets it to 2.
    if (hint < props.size() && rtl::SameText(props[hint]->Name, name)) return props[hint++];
    for (size_t i = 0; i < props.size(); ++i)
      if (rtl::SameText(props[i]->Name, name)) {
        hint = i + 1;
        return props[i];
      }
    return nullptr;
  }
  void Unknown() { r.FReader->SkipValue(); }
  bool Select(rtl::TObject* obj, const rtl::TPropInfo& p) { return r.SelectProperty(obj, &p); }
  void Member(rtl::TObject* obj, const rtl::TPropInfo& p, int) { r.ReadProperty(obj, &p); }
  [[noreturn]] static void TooDeep() { throw XJSONReader::ETooManyDepthLevels(); }
};

void XReader::ReadProperties(rtl::TObject* AObject) {
  static const std::vector<const rtl::TPropInfo*> none;
  const TNestingStep nested(FDepth);
  TMemberReading members{*this, AObject ? AObject->ClassType()->SortedProperties() : none};
  rtl::ReadObjectMembers(AObject, FDepth, members);
}

void XReader::SkipFailedProperty(const rtl::TPropInfo* AProp, const std::exception& AError) {
  RunLog("FAIL " + AProp->Name + " (" + AError.what() + ") " + " xreader.readproperty");
  FReader->SkipValue();
}

// On true the value is still unread and ReadProperty must take it; on false it has been passed by.
// An exception from the selection counts as not selected.
bool XReader::SelectProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  try {
    if (LetThrough(AObject, AProp, false)) return true;
    FReader->SkipValue();
  } catch (const std::exception& e) {
    SkipFailedProperty(AProp, e);
  }
  return false;
}

void XReader::ReadProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  try {
    bool canRead = true;
    // A callback that clears canRead must have consumed the value from the reader itself, since
    // nothing is skipped after it. One that leaves it true must not have touched the value.
    if (OnCustomReadProperty) OnCustomReadProperty(AObject, AProp->Name, AProp->Kind(), *FReader, canRead);
    if (!canRead) return;
    if (AProp->Kind() == rtl::tkClass) ReadClassProperty(AObject, AProp);
    else ReadPropInfoValue(AObject, AProp);
  } catch (const std::exception& e) {
    SkipFailedProperty(AProp, e);
  }
}

void XReader::ReadClassProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp) {
  rtl::TClass declared = AProp->Type->ClassType;
  // An unreadable property counts as having no current object. For a container class this makes
  // ReadContainer throw, and ReadProperty logs that and skips the value.
  rtl::TObject* current = AProp->IsReadable() ? rtl::GetObjectProp(AObject, *AProp) : nullptr;
  if (ReadContainer(current, declared)) return;
  // For classes the resolver looks after, the text holds an id instead of an object. A null clears
  // the property at once; an id waits in FReferences, because its object may not have been loaded
  // yet.
  if (auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference); io && io->NeedsObjectReference(declared)) {
    if (FReader->IsNull()) {
      FReader->ReadNull();
      rtl::SetObjectProp(AObject, *AProp, nullptr);
    } else {
      FReferences.push_back(std::make_unique<XObjectReference>(AObject, AProp, FReader->ReadString()));
    }
    return;
  }
  // An assignable property refers to a component by name, any other one holds a nested object that
  // is filled in place. The callback has the last word on which of the two applies.
  bool assignable = XPersistence::IsAssignableProperty(AObject, AProp, FExcludeComponents);
  if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, AProp->Name, assignable);
  if (!assignable) {
    ReadExistingObject(current);
    return;
  }
  // Read even when the root is no component, so that the stream moves on; the property then keeps
  // its value.
  const std::string name = FReader->ReadString();
  if (auto* root = dynamic_cast<rtl::TComponent*>(FRootObject))
    rtl::SetObjectProp(AObject, *AProp, root->FindComponent(name));
}

void XReader::ReadPropInfoValue(rtl::TObject* AInstance, const rtl::TPropInfo* AProp) {
  try {
    // A null in the text leaves the property with the value it had.
    if (!AProp->IsReadable() || FReader->IsNull()) {
      FReader->ReadNull();
      return;
    }
    SetPropInfoValue(AInstance, AProp);
    // The marker is looked for only directly behind a font's Size and is consumed here. With Size
    // 9 and IsPixelSize false, the property ends up as 9 * 96 / 72 = 12.
    if (AProp->Name == "Size" && XPersistence::IsFont(AInstance->ClassType()) && FReader->HasNext() &&
        FReader->Peek() == jstoName && FReader->PeekName() == "IsPixelSize") {
      FReader->ReadName();
      // Sizes in points come from the other toolkit: 96 pixels per 72 points.
      if (!FReader->ReadBoolean())
        rtl::SetFloatProp(AInstance, *AProp, rtl::GetFloatProp(AInstance, *AProp) * 96.0 / 72.0);
    }
  } catch (const std::exception& e) {
    // Logs without skipping, unlike SkipFailedProperty: when a setter rejects a value that has
    // already been read, a skip would swallow the next member.
    RunLog("SET FAIL " + AProp->Name + " (" + e.what() + ") " + " xreader.readpropinfovalue");
  }
}

namespace {

// How the persistence dialect reads each value form back (the writer's spelling).
struct TDocumentReading {
  XJSONReader& r;
  rtl::TObject* root;
  using Ord = std::optional<int64_t>;

  // Colours are written as text, with "gcNull" standing for 0; other integer types are plain
  // numbers.
  Ord Integer(const rtl::TPropInfo& p) {
    if (!XPersistence::IsColor(p.TypeName())) return r.ReadInteger();
    const std::string s = r.ReadString();
    return s == "gcNull" ? 0 : HTMLToColorEx(s);
  }
  Ord Int64(const rtl::TPropInfo&) { return r.ReadInt64(); }
  // Takes the first code point only: "Ab" gives 65, an empty text gives 0.
  Ord Char(const rtl::TPropInfo&) {
    const std::string s = r.ReadString();
    size_t pos = 0;
    return s.empty() ? 0 : static_cast<int64_t>(rtl::DecodeUtf8(s, pos));
  }
  std::optional<std::string> Text(const rtl::TPropInfo&) { return r.ReadString(); }
  std::optional<std::string> WideText(const rtl::TPropInfo& p) {
    skip(p);
    return std::nullopt;
  }
  std::optional<bool> Boolean(const rtl::TPropInfo&) { return r.ReadBoolean(); }
  Ord Enumeration(const rtl::TPropInfo&) { return r.ReadInteger(); }
  // Sets of more than 31 members are written with their high bits; read them back.
  Ord Set(const rtl::TPropInfo&) { return r.ReadInt64(); }
  std::optional<double> Float(const rtl::TPropInfo&) { return r.ReadDouble(); }
  std::optional<rtl::Variant> Variant(const rtl::TPropInfo& p) {
    skip(p);
    return std::nullopt;
  }
  // A handler by the name it is published under in the root's class; none for a null, an
  // unknown name or no root.
  std::optional<rtl::TMethod> Method(const rtl::TPropInfo&) {
    rtl::TMethod m;
    if (r.IsNull() || !root) {
      r.ReadNull();
    } else if (const rtl::TMethodInfo* info = root->ClassType()->FindMethod(r.ReadString())) {
      m.Data = root;
      m.Code = info->Code;
      m.Info = info;
    }
    return m;
  }
  // The forms the writer spells as null.
  void Object(const rtl::TPropInfo& p) { skip(p); }
  void Record(const rtl::TPropInfo& p) { skip(p); }
  void None(const rtl::TPropInfo& p) { skip(p); }
  // Consumes the null written in place of the value, so the next member is read from the right
  // position.
  void skip(const rtl::TPropInfo&) { r.ReadNull(); }
};

}  // namespace

// The root object goes along because event handlers are looked up in its class and bound to it,
// not to AInstance.
void XReader::SetPropInfoValue(rtl::TObject* AInstance, const rtl::TPropInfo* AProp) {
  TDocumentReading reading{*FReader, FRootObject};
  rtl::ReadPropertyValue(AInstance, *AProp, reading);
}

}  // namespace xjson
