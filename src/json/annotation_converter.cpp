/*
 * Keeps a process-wide, non-owning table of converters by name: setting a name enters the
 * converter, and destroying it removes its entries.
 */
#include "korvane/json/annotation_converter.h"

#include <vector>

#include "korvane/rtl/rtti.h"

namespace xjson {

RTTI_CLASS(tAJC, rtl::TObject, "x.json.annotation", [](auto& c) {
  c.published("name", &tAJC::name, &tAJC::setname);
})

rtl::TDictionary<std::string, tAJC*>& ajcList() {
  static auto* list = new rtl::TDictionary<std::string, tAJC*>;  // kept until the process ends
  return *list;
}

tAJC::~tAJC() {
  // Renaming keeps the earlier key, so several may match; they are removed after the loop to keep
  // its iteration valid.
  std::vector<std::string> held;
  for (const auto& [key, converter] : ajcList())
    if (converter == this) held.push_back(key);
  for (const auto& key : held) ajcList().Remove(key);
}

void tAJC::setname(const std::string& value) {
  Fname = value;
  ajcList().AddOrSetValue(value, this);
}

}  // namespace xjson
