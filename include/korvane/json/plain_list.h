#pragma once
// TPlainList: the untyped list of objects, reflected under the name "TList" that the
// persistence engine tests for (generic lists are named "TList<...>"). It owns its elements
// while OwnsObjects is set, and names its element class for the reader through IXBaseListIO.
//
// Threading: none. Failure: an index out of range throws EListError.
#include <vector>

#include "korvane/json/persistence.h"
#include "korvane/rtl/generics.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class TPlainList : public rtl::TObject, public rtl::IGenericList, public IXBaseListIO {
  RTTI_DECLARE(TPlainList)

  explicit TPlainList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  ~TPlainList() override { Clear(); }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool v) { FOwnsObjects = v; }
  // The class the reader makes elements of (the general object class by default).
  void SetItemClass(rtl::TClass c) { FItemClass = c; }
  int Add(rtl::TObject* obj) {
    FItems.push_back(obj);
    return Count() - 1;
  }
  rtl::TObject* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }

  // IGenericList: elements are objects.
  rtl::TElementKind ElementKind() const override { return rtl::TElementKind::Object; }
  rtl::TClass ElementClass() const override { return FItemClass; }
  int Count() const override { return static_cast<int>(FItems.size()); }
  void Clear() override;
  std::string GetString(int) const override { rtl::detail::WrongElement(); }
  void AddString(const std::string&) override { rtl::detail::WrongElement(); }
  int64_t GetInteger(int) const override { rtl::detail::WrongElement(); }
  void AddInteger(int64_t) override { rtl::detail::WrongElement(); }
  double GetDouble(int) const override { rtl::detail::WrongElement(); }
  void AddDouble(double) override { rtl::detail::WrongElement(); }
  rtl::TObject* GetObject(int index) const override { return Items(index); }
  void AddObject(rtl::TObject* obj) override { Add(obj); }

  // IXBaseListIO
  rtl::TClass GetItemClass() override { return FItemClass; }

 private:
  std::vector<rtl::TObject*> FItems;
  bool FOwnsObjects;
  rtl::TClass FItemClass = rtl::TObject::StaticClass();
};

}  // namespace xjson

#pragma GCC visibility pop
