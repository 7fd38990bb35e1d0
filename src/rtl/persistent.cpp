/*
 * Copies one object's published properties to another. Assign asks the source to do the work
 * through AssignTo, which accepts classes on one line of descent and throws EConvertError for
 * others.
 */
#include "korvane/rtl/persistent.h"

#include "korvane/rtl/rtti.h"
#include "korvane/rtl/value.h"

namespace rtl {

RTTI_CLASS(TPersistent, TObject, "System.Classes", [](auto&) {})

void TPersistent::Assign(const TPersistent* source) {
  if (!source) throw EConvertError("Cannot assign a nil to a " + ClassName());
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  if (dest->InheritsFrom(ClassType()) || InheritsFrom(dest->ClassType())) {
    AssignPublishedProperties(dest, this);
    return;
  }
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}

void AssignPublishedProperties(TObject* dest, const TObject* source) {
  // Climbs from dest's class to the nearest one that source also has, so only properties known to
  // both are copied.
  TClass common = dest->ClassType();
  while (common && !source->InheritsFrom(common)) common = common->Parent;
  if (!common) return;
  for (const TPropInfo* p : common->Properties()) {
    if (!p->IsReadable()) continue;
    if (p->Kind() == tkClass) {
      auto* to = dynamic_cast<TPersistent*>(GetObjectProp(dest, *p));
      auto* from = dynamic_cast<TPersistent*>(GetObjectProp(source, *p));
      // Nested persistent objects are copied by content, so each owner keeps its own. If either is
      // null, the property goes through the plain value copy below.
      if (to && from && to != from) {
        to->Assign(from);
        continue;
      }
    }
    if (p->IsWritable() && StorageOf(*p->Type) != TStorage::None)
      SetValue(dest, *p, GetValue(source, *p));
  }
}

}  // namespace rtl
