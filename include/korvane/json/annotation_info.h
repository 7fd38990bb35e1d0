#pragma once
// The producing side of annotated JSON: TAJInfo keeps display and conversion hints for the
// fields of one JSON value ("hl" highlight level, "order" position, "dtype" converter name,
// or any other hint), writes them into the value as annotation members named
// "$<field>-<hint>" (prepare) and renders the value as indented text (jvString).
//
// Ownership: a TAJInfo owns its value and its options. Threading: none. Failure: a value that
// cannot be rendered throws; the destructor never does.
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "korvane/rtl/generics.h"
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

// JSON values are shared: an information object keeps its value alive, and so may its
// caller.
using TJSONValue = nlohmann::ordered_json;
using TJSONValuePtr = std::shared_ptr<TJSONValue>;

// The deepest nesting ParseJSONValue accepts. Walking, writing and rendering a value go
// down its levels recursively, so each of them first checks the depth of a value that may
// have been made some other way (CheckJSONValueDepth).
inline constexpr int kMaxJSONValueDepth = 512;
// Parses text into a new value; raises nlohmann's parse error for text that is not JSON
// and xjson::Exception for nesting deeper than kMaxJSONValueDepth.
TJSONValuePtr ParseJSONValue(std::string_view text);
// Raises the xjson::Exception of ParseJSONValue when v holds more than kMaxJSONValueDepth
// levels of arrays and objects. Looks at every container once, without recursion.
void CheckJSONValueDepth(const TJSONValue& v);

// The value's text: a string without quotes, anything else as JSON (a structured value
// nested too deep raises as CheckJSONValueDepth does).
std::string JsonValueText(const TJSONValue& v);

class TAJStringOptions : public rtl::TObject {
  RTTI_DECLARE(TAJStringOptions)

  TAJStringOptions() = default;

  bool RemoveEsc = true;       // jvString undoes the escapes
  bool RemoveCommas = false;   // stored only
  bool RemoveQuotes = false;   // stored only
  int32_t indent = 2;          // spaces a level

 private:
  bool EscChars = false;  // stored only
};

class TAJInfo : public rtl::TObject {
  RTTI_DECLARE(TAJInfo)

  // An empty dictionary, default options and no value.
  TAJInfo();
  explicit TAJInfo(TJSONValuePtr value);
  ~TAJInfo() override;  // logs "AJINFO DESTROY!"; lets go of the value
  TAJInfo(const TAJInfo&) = delete;
  TAJInfo& operator=(const TAJInfo&) = delete;

  // Hints are kept under "$" + field + "-" + hint; a later value replaces an earlier one.
  void AddProp(const std::string& afield, const std::string& aprop, const std::string& avalue);
  // The hint, or empty text.
  std::string Prop(const std::string& afield, const std::string& aprop) const;
  void Order(const std::string& afield, int32_t avalue);
  void dtype(const std::string& afield, const std::string& avalue);
  void hl(const std::string& afield, int32_t alevel);
  void hl1(const std::string& afield) { hl(afield, 1); }
  void hl2(const std::string& afield) { hl(afield, 2); }
  void hl3(const std::string& afield) { hl(afield, 3); }
  // Highlight level 1 and position apos.
  void hltop(const std::string& afield, int32_t apos);
  bool isHL(const std::string& afield) const;
  // -1 for an empty field, no "hl" hint or one that is not a decimal integer.
  int32_t getHL(const std::string& afield) const;

  // Writes every hint into the value as a string member: into the object, or into each
  // object element of the array, and into the object elements of their array members. A
  // value nested too deep is left as it is, the error logged ("DoObject").
  void prepare();
  // The value as indented text, escapes undone when the options say so; empty text (with
  // the error logged) when it cannot be rendered, also when it is nested too deep.
  std::string jvString();
  std::string JSONUnescape(const std::string& Source, const std::string& CRLF) const;

  TJSONValuePtr jv;
  rtl::TDictionary<std::string, std::string> Props;
  bool prepared = false;
  std::unique_ptr<TAJStringOptions> StringOptions;

 private:
  rtl::TDictionary<std::string, std::string>* PropsPtr() const {
    return const_cast<rtl::TDictionary<std::string, std::string>*>(&Props);
  }
  TAJStringOptions* StringOptionsPtr() const { return StringOptions.get(); }
  void prepareObject(TJSONValue& obj);
};

}  // namespace xjson

#pragma GCC visibility pop
