/*
 * Registers TPlainList under the class name TList and empties it, deleting the elements if it owns
 * them.
 */
#include "korvane/json/plain_list.h"

#include "korvane/rtl/rtti.h"

namespace xjson {

RTTI_CLASS_NAMED(TPlainList, "TList", rtl::TObject, "System.Classes", [](auto& c) {
  c.property("Count", &TPlainList::Count, nullptr, rtl::TMemberVisibility::mvPublic).creatable();
})

void TPlainList::Clear() {
  std::vector<rtl::TObject*> old;
  // The list is already empty while destructors run.
  old.swap(FItems);
  if (FOwnsObjects)
    for (rtl::TObject* o : old) delete o;
}

}  // namespace xjson
