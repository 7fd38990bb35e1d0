#pragma once
// TPersistent: an object whose published state can be copied onto another with Assign.
//
// Ownership: Assign copies values; references to other objects are copied, not the objects.
// Threading: none. Failure: Assign from an object of an unrelated class throws EConvertError.
#include "korvane/rtl/datetime.h"  // EConvertError
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TPersistent : public TObject {
  RTTI_DECLARE(TPersistent)

  // Copies `source` onto this object. The default copies the readable and writable
  // published properties when one class derives from the other (nested persistent objects
  // are assigned in place); anything else raises EConvertError.
  virtual void Assign(const TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest) const;
};

// Copies the published properties both objects share: values by kind, nested persistent
// objects by Assign, other object references as they are.
void AssignPublishedProperties(TObject* dest, const TObject* source);

}  // namespace rtl

#pragma GCC visibility pop
