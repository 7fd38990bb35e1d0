#pragma once
// TJsonSerializer: the general-purpose JSON serializer over the run-time type information.
// An object becomes a JSON object with one member per readable property of the chosen
// level (published, or public and published), in the order the type information lists
// them; nested objects become nested JSON objects, string lists and generic lists arrays,
// dictionaries of objects JSON objects. Reading fills an existing object from such text.
//
// Ownership: the serializer keeps a pointer to its options, which the caller owns and which
// must outlive it. Threading: one serializer per thread. Failure: ESerialError names the
// property path of the first fault; a load that fails its checking pass changes nothing;
// nesting is bounded by kMaxDepth.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "korvane/rtl/object.h"
#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

class tSerializeroptions;

// Raised for malformed JSON, for a value of the wrong type or range, and for objects
// nested too deeply; the message names the property path.
class ESerialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJsonSerializer {
 public:
  // level: mvPublished for published properties only, mvPublic for public ones too.
  // enumNames: enumeration values as their names (else as numbers).
  TJsonSerializer(rtl::TMemberVisibility level, bool enumNames);
  ~TJsonSerializer();
  TJsonSerializer(const TJsonSerializer&) = delete;
  TJsonSerializer& operator=(const TJsonSerializer&) = delete;

  // The options of the following runs; not owned. nullptr gives the serializer's own
  // default options back.
  void SetOptions(tSerializeroptions* options);
  tSerializeroptions& Options() const { return *options_; }
  rtl::TMemberVisibility Level() const { return level_; }

  // Compact text. A missing object gives "null".
  std::string Serialize(const rtl::TObject* obj);
  // Indented text; the compact text of the same run goes to the options' JS.
  std::string SerializeIndented(const rtl::TObject* obj);
  // Reads the text into the existing object. The whole text is checked against the
  // object's classes before anything is changed, so bad input leaves the object as it was
  // (barring a setter that fails on its own).
  void Populate(std::string_view json, rtl::TObject* obj);

  // Objects (and variant arrays) nested deeper than this are refused.
  static constexpr int kMaxDepth = 64;

 private:
  rtl::TMemberVisibility level_;
  bool enumNames_;
  std::unique_ptr<tSerializeroptions> own_;
  tSerializeroptions* options_;
};

}  // namespace serial

#pragma GCC visibility pop
