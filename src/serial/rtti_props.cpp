/*
 * Lists an object's property names and reads values as text by name. GetProps stays on the first
 * level, while GetPropsR follows class-typed properties and builds dotted names. That walk goes by
 * declared types, so nested names are listed even where the object holds null.
 */
#include "korvane/serial/rtti_props.h"

#include <algorithm>

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/value.h"

namespace serial {

RTTI_CLASS(TaRTTI, rtl::TObject, "x.serial", [](auto& c) { c.creatable(); })

namespace {

bool isCallable(rtl::TTypeKind k) { return k == rtl::tkMethod || k == rtl::tkProcedure; }

rtl::TClass classOf(const rtl::TPropInfo* p) {
  return p->Kind() == rtl::tkClass && p->Type ? p->Type->ClassType : nullptr;
}

}  // namespace

std::unique_ptr<rtl::TStringList> TaRTTI::GetProps(const rtl::TObject* CheckObject) {
  // Gives a null pointer here, whereas GetPropsR returns an empty list for the same input.
  if (!CheckObject || CheckObject == this) return nullptr;
  auto list = std::make_unique<rtl::TStringList>();
  for (const rtl::TPropInfo* p : CheckObject->ClassType()->PublicProperties()) list->Add(p->Name);
  return list;
}

std::unique_ptr<rtl::TStringList> TaRTTI::GetPropsR(const rtl::TObject* CheckObject) {
  auto list = std::make_unique<rtl::TStringList>();
  if (!CheckObject || CheckObject == this) return list;
  // Holds the classes being walked, starting with the object's own, so that walk can stop at a
  // class that contains itself.
  std::vector<rtl::TClass> path{CheckObject->ClassType()};
  for (const rtl::TPropInfo* p : CheckObject->ClassType()->Properties()) {
    if (!p->IsReadable()) continue;
    if (!isCallable(p->Kind())) list->Add(p->Name);
    if (rtl::TClass cls = classOf(p)) walk(cls, p->Name, path, *list);
  }
  return list;
}

void TaRTTI::walk(rtl::TClass cls, const std::string& prefix, std::vector<rtl::TClass>& path,
                  rtl::TStringList& out) {
  // For a class Node with a property Next of type Node, the list gets "Next" but not "Next.Next".
  if (std::find(path.begin(), path.end(), cls) != path.end()) return;
  if (static_cast<int>(path.size()) >= kMaxWalkDepth) return;
  vrid().Send("DoType " + prefix, rtl::Variant(cls->QualifiedName()), rtl::xNormal);
  path.push_back(cls);
  for (const auto& own : cls->OwnProperties) {
    const rtl::TPropInfo* p = own.get();
    if (p->Visibility != rtl::TMemberVisibility::mvPublished || !p->IsReadable()) continue;
    std::string name = prefix + "." + p->Name;
    if (!isCallable(p->Kind())) out.Add(name);
    if (rtl::TClass sub = classOf(p)) walk(sub, name, path, out);
  }
  // Taken off again so that a sibling property of the same class is still expanded.
  path.pop_back();
}

std::string TaRTTI::GetPropVal(const rtl::TObject* aobject, const std::string& aPropname) {
  if (!aobject || aobject == this) return {};
  const rtl::TPropInfo* p = aobject->ClassType()->FindProperty(aPropname);
  // An unknown name gives an empty string, which looks the same as a property holding empty text.
  if (!p) return {};
  return rtl::GetValue(aobject, *p).ToString();
}

TaRTTI& aRTTI() {
  static auto* instance = new TaRTTI;  // never released: used until the process ends
  return *instance;
}

}  // namespace serial
