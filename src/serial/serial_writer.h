#pragma once
// The serializer's writing half: objects to JSON documents, honouring the options' lists
// and switches.
#include <optional>
#include <string>
#include <unordered_set>

#include "korvane/rtl/object.h"
#include "korvane/rtl/typeinfo.h"
#include "korvane/rtl/variant.h"
#include "serial_json.h"

namespace serial {

class TSerialWriter {
 public:
  TSerialWriter(tSerializeroptions& options, rtl::TMemberVisibility level, bool enumNames);

  // One run: each object is written once when the options ask for unique objects.
  TJson Write(const rtl::TObject* obj);

 private:
  TJson object(const rtl::TObject* obj, const std::string& path, int depth);
  TJson list(const rtl::TObject* obj, const std::string& path, int depth);
  TJson dictionary(const rtl::TObject* obj, const std::string& path, int depth);
  // No value when the property is to be left out.
  std::optional<TJson> property(const rtl::TObject* obj, const rtl::TPropInfo& p,
                                const std::string& path, int depth);
  // No value when the object is to be left out (excluded class, already written).
  std::optional<TJson> reference(const rtl::TObject* v, const std::string& path, int depth);
  TJson variant(const rtl::Variant& v, int depth);
  // How this dialect spells each value form (rtl/property_values.h), and what it writes of
  // an object's properties and of a list's elements (rtl/property_walk.h).
  struct TSpelling;
  struct TProperties;
  struct TElements;

  tSerializeroptions& o_;
  TSerialLog log_;
  rtl::TMemberVisibility level_;
  bool enumNames_;
  std::unordered_set<const rtl::TObject*> written_;
};

}  // namespace serial
