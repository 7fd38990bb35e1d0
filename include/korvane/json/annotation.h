#pragma once
// The consuming side of annotated JSON. tAJO::parse walks a value, records every annotation
// member ("$<field>-<hint>": "<value>") into the TAJInfo of the root value, lets "dtype"
// converters replace field values, moves fields hinted "order" to their position, and
// strips the annotation members. ArraytoList turns an array of objects into one object
// keyed by a field of each.
//
// Names: the hint is everything after the first "-" ("$a-b-c" gives "b-c"); the field is the
// name without double quotes, then without the first occurrence of the hint, the first "$"
// and the first "-" ("$title-hl" gives "title", "$hlx-hl" gives "xhl").
//
// Ownership: parse changes the value in place; the TAJInfo it records is owned by the tAJO
// (infoList) until the tAJO goes. The process-wide aJ and converter list live until the process
// ends. Threading: none; one tAJO belongs to one thread at a time. Failure: a converter's error
// and a bad "order" value throw (EConvertError, EListError) after what was handled before stays
// changed; nesting is bounded.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "korvane/json/annotation_converter.h"
#include "korvane/json/annotation_info.h"
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

enum tAJODateFormat { dfShort, dfLong };

class tAJO : public rtl::TObject {
  RTTI_DECLARE(tAJO)

  tAJO() = default;
  ~tAJO() override;
  tAJO(const tAJO&) = delete;
  tAJO& operator=(const tAJO&) = delete;

  // Consumes the annotation members of jv in place: of the object, or of each object
  // element of the array. With noinfo the hints of the top-level object (of the array's
  // elements) are not recorded; nested objects always record theirs. An "order" hint that
  // is not a decimal integer raises rtl::EConvertError, a position outside the member list
  // rtl::EListError; what was handled before stays changed. A converter's error passes on.
  // A value nested deeper than kMaxJSONValueDepth raises xjson::Exception and is left as
  // it is.
  void parse(const TJSONValuePtr& jv, bool noinfo);
  // The information object of this very value, registered on first use; none for no value.
  TAJInfo* joInfo(const TJSONValuePtr& jv);
  // The text parsed into a new value and its new information object; none, with the error
  // line "joinfo" logged, when the text is not JSON.
  TAJInfo* joInfo(std::string_view aJson);
  // j must be a JSON array of objects that each hold a member namefield. The result's value
  // is an object with each element under the text of its namefield member (which the
  // element loses), every key hinted with highlight level 1 and order 0. A later element
  // with the same key replaces the earlier one in its place. Elements that are not objects
  // or lack the member are left out and logged ("ArraytoList"); text that is not an array
  // gives none.
  TAJInfo* ArraytoList(std::string_view j, const std::string& namefield);
  // The converter registered under s, or none.
  tAJC* GetAJC(const std::string& s) const;
  // The hint name of an annotation member name, else empty text.
  static std::string isProp(std::string_view s);
  // The field name of an annotation member name, else empty text.
  static std::string propField(std::string_view s);
  // Applies one "dtype" member (its name and value) of the object ajo of the tree Origjv.
  void ProcessAJC(const TJSONValuePtr& Origjv, TJSONValue& ajo, const std::string& apairName,
                  const TJSONValue& apairValue);
  // Applies one "order" member of the object ajo of the tree Origjv.
  void ProcessOrder(const TJSONValuePtr& Origjv, TJSONValue& ajo, const std::string& apairName,
                    const TJSONValue& apairValue);
  // Reserved: does nothing and gives none.
  TAJInfo* GetInfo(bool noRemove) { return nullptr; }

  bool AutoDates = false;           // stored only
  tAJODateFormat fmtDates = dfShort;  // stored only
  bool timeAgoDates = false;        // stored only
  // Every root value handed to joInfo, parse or ArraytoList, by identity. Entries stay;
  // each keeps its value alive.
  std::unordered_map<const TJSONValue*, std::unique_ptr<TAJInfo>> infoList;
  bool parsed = false;  // stored only

 private:
  // Member positions by the name as a "dtype" hint's field is compared with it.
  using FieldIndex = std::unordered_map<std::string, std::size_t>;
  void walkObject(const TJSONValuePtr& Origjv, TJSONValue& ajo, bool noinfo);
  // Applies the "order" members of an object's member list (walkObject).
  void orderFields(TJSONValue& ajo);
  // ProcessAJC for walkObject, with the object's fields indexed on first need.
  void convertField(TJSONValue& ajo, FieldIndex& fields, const std::string& apairName,
                    const TJSONValue& apairValue);
};

// The process-wide instance, made on first use and kept until the process ends.
tAJO& aJ();

}  // namespace xjson

#pragma GCC visibility pop
