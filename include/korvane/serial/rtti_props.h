#pragma once
// TaRTTI: property listing through the run-time type information, used to fill the
// serializer's exclusion lists.
//
// Ownership: the lists returned belong to the caller. Threading: read-only over the type
// information, safe on any thread. Failure: nothing throws; the walk is bounded in depth.
#include <memory>
#include <string>

#include "korvane/rtl/object.h"
#include "korvane/rtl/strings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

class TaRTTI : public rtl::TObject {
  RTTI_DECLARE(TaRTTI)

  TaRTTI() = default;

  // The names of every property of the object's class (own and inherited, public and
  // published, events included); nullptr for no object or for this object itself.
  std::unique_ptr<rtl::TStringList> GetProps(const rtl::TObject* CheckObject);
  // Published readable properties as names and, below object-valued ones, dotted paths.
  // A class already being walked further up the same path is not walked again, so
  // classes that lead back to themselves end.
  std::unique_ptr<rtl::TStringList> GetPropsR(const rtl::TObject* CheckObject);
  // The property's current value in the standard text form; empty for no object, for this
  // object itself and for a name the class does not have.
  std::string GetPropVal(const rtl::TObject* aobject, const std::string& aPropname);

  // Deeper paths are cut off even where the classes differ at every level.
  static constexpr int kMaxWalkDepth = 32;

 private:
  void walk(rtl::TClass cls, const std::string& prefix, std::vector<rtl::TClass>& path,
            rtl::TStringList& out);
};

// The process-wide instance, made on first use and kept until the process ends.
TaRTTI& aRTTI();

}  // namespace serial

#pragma GCC visibility pop
