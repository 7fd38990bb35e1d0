// XReader: lists, dictionaries, collections, string lists and bitmaps. Each is filled in
// place; lists, string lists, collections and dictionaries are emptied before their value
// is looked at, so a null leaves them empty and never with the elements they had; null
// elements are skipped.
#include <exception>
#include <optional>

#include "korvane/json/graphics.h"
#include "json_scope.h"
#include "property_reader.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/collection.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/property_walk.h"

namespace xjson {

namespace {

bool skipNull(XJSONReader& r) {
  if (r.Peek() != jstoNull) return false;
  r.ReadNull();
  return true;
}

// After the container was emptied: false when its value is null (read), else the array has
// begun.
bool beginElements(XJSONReader& r) {
  if (skipNull(r)) return false;
  r.ReadBeginArray();
  return true;
}

}  // namespace

bool XReader::ReadContainer(rtl::TObject* AObject, rtl::TClass AClass) {
  if (!AClass) return false;
  void (XReader::*read)(rtl::TObject*) = nullptr;
  if (XPersistence::IsGenericList(AClass)) read = &XReader::ReadGenericList;
  else if (XPersistence::IsGenericDictionary(AClass)) read = &XReader::ReadDictionary;
  else if (XPersistence::IsList(AClass)) read = &XReader::ReadPlainList;
  else if (XPersistence::IsCollection(AClass)) read = &XReader::ReadCollection;
  else if (XPersistence::IsBitmap(AClass)) read = &XReader::ReadBitmap;
  else if (XPersistence::IsStrings(AClass)) read = &XReader::ReadStrings;
  else return false;
  if (!AObject) throw EXReaderException("No " + AClass->Name + " object to read into");
  (this->*read)(AObject);
  return true;
}

void XReader::TellOwner(rtl::TObject* AObject, rtl::TObject* AList) {
  if (auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference)) io->FixOwners(AObject, AList);
}

// A list's elements in its element kind; null elements are passed by, objects are made of
// the element class and named "<member>.Item<n>" in the path (n from 1), elements of no
// JSON form are passed by.
struct XReader::TElementReading {
  XReader& r;
  rtl::TObject* list;
  rtl::TClass element;
  bool wide;               // a list of 64-bit integers
  TElementNaming* naming;  // for lists of objects
  int n = 0;

  bool NextElement() {
    while (r.FReader->HasNext())
      if (!skipNull(*r.FReader)) return true;
    return false;
  }
  std::optional<std::string> String() { return r.FReader->ReadString(); }
  std::optional<int64_t> Integer() { return wide ? r.FReader->ReadInt64() : r.FReader->ReadInteger(); }
  std::optional<double> Double() { return r.FReader->ReadDouble(); }
  rtl::TObject* Object() {
    naming->Name(++n);
    return r.ReadSingleObject(element);
  }
  void Added(rtl::TObject* obj) { r.TellOwner(obj, list); }
  void OtherElements(rtl::IGenericList&) {
    while (NextElement()) r.FReader->SkipValue();  // no JSON form: nothing to add
  }
};

rtl::TClass XReader::GenericListElementClass(rtl::TObject* AList, const rtl::IGenericList& AGeneric) {
  rtl::TClass element = nullptr;
  if (auto* lio = dynamic_cast<IXBaseListIO*>(AList)) element = lio->GetItemClass();
  if (!element) element = AGeneric.ElementClass();
  if (element) return element;
  element = rtl::FindClass(qeCleanClass(AList->ClassName()));
  if (element) return element;
  vrid().error("ReadGenericObjectList", rtl::Variant("Element class of " + AList->ClassName() + " not found"),
               rtl::xError);
  return rtl::TObject::StaticClass();
}

// The element kind is known from the list itself, whatever its class is called.
void XReader::ReadGenericList(rtl::TObject* AList) {
  auto* list = dynamic_cast<rtl::IGenericList*>(AList);
  if (!list) throw EXReaderException("Type \"" + AList->ClassName() + "\" is not a list");
  const bool objects = list->ElementKind() == rtl::TElementKind::Object;
  rtl::TClass element = objects ? GenericListElementClass(AList, *list) : nullptr;
  std::optional<TElementNaming> naming;
  if (objects) {
    std::string name = FReader->fDeferredName;  // the list's member (empty at the root)
    if (!name.empty() && name.back() != '.') name += '.';
    name += "Item";
    naming.emplace(FReader->fFullName, FReader->fObjName, std::move(name));
  }
  const rtl::TTypeInfo* type = AList->ClassType()->ElementType;
  TElementReading elements{*this, AList, element, type && type->Kind == rtl::tkInt64, naming ? &*naming : nullptr};
  list->Clear();
  if (!beginElements(*FReader)) return;
  rtl::ReadListElements(*list, elements);
  FReader->ReadEndArray();
}

void XReader::ReadPlainList(rtl::TObject* AList) {
  auto* list = dynamic_cast<rtl::IGenericList*>(AList);
  if (!list) throw EXReaderException("Type \"" + AList->ClassName() + "\" is not a list");
  rtl::TClass element = nullptr;
  if (auto* lio = dynamic_cast<IXBaseListIO*>(AList)) element = lio->GetItemClass();
  if (!element) element = rtl::TObject::StaticClass();
  list->Clear();
  if (!beginElements(*FReader)) return;
  while (FReader->HasNext()) {
    if (skipNull(*FReader)) continue;
    rtl::TObject* obj = ReadSingleObject(element);
    if (!obj) continue;
    list->AddObject(obj);
    TellOwner(obj, AList);
  }
  FReader->ReadEndArray();
}

void XReader::ReadDictionary(rtl::TObject* ADictionary) {
  auto* dict = dynamic_cast<rtl::IGenericDictionary*>(ADictionary);
  const rtl::TTypeInfo* key = ADictionary->ClassType()->KeyType;
  if (!dict || !dict->ValueClass() || !key || key->Kind != rtl::tkUString)
    throw EXReaderException("Type \"" + ADictionary->ClassName() + "\" has no text keys and object values");
  rtl::TClass element = nullptr;
  if (auto* lio = dynamic_cast<IXBaseListIO*>(ADictionary)) element = lio->GetItemClass();
  if (!element) element = dict->ValueClass();
  dict->Clear();
  if (!beginElements(*FReader)) return;
  while (FReader->HasNext()) {
    if (skipNull(*FReader)) continue;
    FReader->ReadBeginObject();
    const std::string k = FReader->ReadName();
    std::unique_ptr<rtl::TObject> value;
    if (!skipNull(*FReader)) value.reset(ReadSingleObject(element));
    FReader->ReadEndObject();
    dict->AddObject(k, value.release());
  }
  FReader->ReadEndArray();
}

// Each element is made as an object of the collection's element class, copied into an item
// of the collection and freed.
void XReader::ReadCollection(rtl::TObject* ACollection) {
  auto* coll = dynamic_cast<rtl::TCollection*>(ACollection);
  if (!coll) throw EXReaderException("Type \"" + ACollection->ClassName() + "\" is not a collection");
  rtl::TClass element = nullptr;
  if (auto* lio = dynamic_cast<IXBaseListIO*>(ACollection)) element = lio->GetItemClass();
  if (!element) element = coll->ItemClass();
  auto* cio = dynamic_cast<IXBaseCollectionIO*>(ACollection);
  coll->Clear();
  if (!beginElements(*FReader)) return;
  while (FReader->HasNext()) {
    if (skipNull(*FReader)) continue;
    std::unique_ptr<rtl::TObject> obj(ReadSingleObject(element));
    auto* from = dynamic_cast<rtl::TPersistent*>(obj.get());
    if (!from) continue;
    rtl::TPersistent* item = cio ? cio->AddItem(from) : coll->Add();
    if (item && item != from) item->Assign(from);
  }
  FReader->ReadEndArray();
}

void XReader::ReadStrings(rtl::TObject* AStrings) {
  auto* strings = dynamic_cast<rtl::TStrings*>(AStrings);
  if (!strings) throw EXReaderException("Type \"" + AStrings->ClassName() + "\" is not a string list");
  strings->Clear();
  if (!beginElements(*FReader)) return;
  while (FReader->HasNext()) {
    if (skipNull(*FReader)) continue;
    strings->Add(FReader->ReadString());
  }
  FReader->ReadEndArray();
}

// A null stays for the member loop to skip. Text that is not hexadecimal leaves the bitmap
// as it was and is reported; the value itself has been read, so the rest of the text loads.
void XReader::ReadBitmap(rtl::TObject* ABitmap) {
  if (FReader->Peek() == jstoNull) return;
  const std::string hex = FReader->ReadString();
  if (hex.empty()) return;
  auto* bmp = dynamic_cast<TBitmap*>(ABitmap);
  std::optional<std::vector<uint8_t>> bytes = rtl::ParseHexBytes(hex);
  if (!bytes) {
    vrid().error("ReadBitmap", rtl::Variant("Invalid hexadecimal bitmap text"), rtl::xError);
    return;
  }
  if (bmp) bmp->LoadFromStream(std::move(*bytes));
}

}  // namespace xjson
