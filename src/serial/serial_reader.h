#pragma once
// The serializer's reading half: a JSON document into an existing object. A first run
// only checks (types, ranges, names, creatable classes) and changes nothing; the second
// applies, so a document that fails the check leaves the object as it was. Nesting is
// bounded by TJsonSerializer::kMaxDepth; a reader is used by one thread at a time.
#include <string>

#include "korvane/rtl/object.h"
#include "korvane/rtl/typeinfo.h"
#include "korvane/rtl/variant.h"
#include "serial_json.h"

namespace serial {

class TSerialReader {
 public:
  TSerialReader(tSerializeroptions& options, rtl::TMemberVisibility level);

  // Throws ESerialError naming the property path of the first bad value.
  void Read(const TJson& j, rtl::TObject* obj);

 private:
  void object(const TJson& j, rtl::TObject* obj, int depth, bool apply);
  void strings(const TJson& j, rtl::TObject* obj, bool apply);
  void list(const TJson& j, rtl::TObject* obj, int depth, bool apply);
  void dictionary(const TJson& j, rtl::TObject* obj, int depth, bool apply);
  void classProperty(const TJson& j, rtl::TObject* obj, const rtl::TPropInfo& p, int depth, bool apply);
  void scalarProperty(const TJson& j, rtl::TObject* obj, const rtl::TPropInfo& p, int depth, bool apply);
  // A new instance of the class filled from j (checked only, when not applying).
  rtl::TObject* create(const TJson& j, rtl::TClass cls, int depth, bool apply);
  rtl::Variant variant(const TJson& j, int depth);
  [[noreturn]] void tooDeep();
  // How this dialect reads members, list elements and values (rtl/property_walk.h,
  // rtl/property_values.h).
  struct TMembers;
  struct TElements;
  struct TReading;
  [[noreturn]] void fail(const std::string& message);
  [[noreturn]] void wrongType(const char* expected, const TJson& found);
  [[noreturn]] void wrongElement(size_t index, const char* expected, const TJson& found);

  TSerialLog log_;
  rtl::TMemberVisibility level_;
  // The property path of the value being read (a.b[2].c), kept in one buffer that each
  // step grows and cuts back.
  std::string path_;
};

}  // namespace serial
