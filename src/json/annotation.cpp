#include "korvane/json/annotation.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace xjson {

RTTI_ENUM(tAJODateFormat, "x.json.annotation", "dfShort", "dfLong")
RTTI_CLASS(tAJO, rtl::TObject, "x.json.annotation", [](auto& c) {
  c.field("AutoDates", &tAJO::AutoDates, rtl::TMemberVisibility::mvPublic)
      .field("fmtDates", &tAJO::fmtDates, rtl::TMemberVisibility::mvPublic)
      .field("timeAgoDates", &tAJO::timeAgoDates, rtl::TMemberVisibility::mvPublic)
      .field("parsed", &tAJO::parsed, rtl::TMemberVisibility::mvPublic)
      .creatable();
})

namespace {

using Members = TJSONValue::object_t;

bool isAnnotationName(std::string_view s) { return !s.empty() && s[0] == '$' && s.find('-') != s.npos; }

bool isStructured(const TJSONValue& v) { return v.is_object() || v.is_array(); }

// The member at an index (the map's own operator[] takes a name).
Members::value_type& memberAt(Members& members, std::size_t i) {
  return *(members.begin() + static_cast<std::ptrdiff_t>(i));
}

void eraseFirst(std::string& s, std::string_view part) {
  if (part.empty()) return;
  if (auto at = s.find(part); at != s.npos) s.erase(at, part.size());
}

std::string withoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

// The position an "order" hint's text asks for among `count` members, counted among the
// members that remain once the target has left.
std::size_t orderPosition(const std::string& adt, std::size_t count) {
  const std::optional<int32_t> n = rtl::DecimalToInt32(adt);
  if (!n) throw rtl::EConvertError("'" + adt + "' is not a valid integer value");
  if (*n < 0 || static_cast<std::size_t>(*n) > count - 1)
    throw rtl::EListError("List index out of bounds (" + std::to_string(*n) + ")");
  return static_cast<std::size_t>(*n);
}

}  // namespace

tAJO::~tAJO() = default;

tAJO& aJ() {
  static auto* instance = new tAJO;  // kept until the process ends
  return *instance;
}

// ---- names -----------------------------------------------------------------------------------

std::string tAJO::isProp(std::string_view s) {
  if (!isAnnotationName(s)) return {};
  return std::string(s.substr(s.find('-') + 1));
}

std::string tAJO::propField(std::string_view s) {
  if (!isAnnotationName(s)) return {};
  std::string field = withoutQuotes(std::string(s));
  eraseFirst(field, isProp(s));
  eraseFirst(field, "$");
  eraseFirst(field, "-");
  return field;
}

// ---- information objects -----------------------------------------------------------------

TAJInfo* tAJO::joInfo(const TJSONValuePtr& jv) {
  if (!jv) return nullptr;
  auto& entry = infoList[jv.get()];
  if (!entry) entry = std::make_unique<TAJInfo>(jv);
  return entry.get();
}

TAJInfo* tAJO::joInfo(std::string_view aJson) {
  TJSONValuePtr value;
  try {
    value = ParseJSONValue(aJson);
  } catch (const std::exception& e) {
    vrid().error("joinfo", rtl::Variant(std::string(e.what())), rtl::xError);
    return nullptr;
  }
  return joInfo(value);
}

tAJC* tAJO::GetAJC(const std::string& s) const {
  tAJC* converter = nullptr;
  ajcList().TryGetValue(s, converter);
  return converter;
}

// ---- parsing -----------------------------------------------------------------------------

void tAJO::parse(const TJSONValuePtr& jv, bool noinfo) {
  if (!jv) return;
  CheckJSONValueDepth(*jv);  // walkObject goes down the levels recursively
  if (jv->is_array()) {
    for (auto& element : *jv)
      if (element.is_object()) walkObject(jv, element, noinfo);
  } else if (jv->is_object()) {
    walkObject(jv, *jv, noinfo);
  }
}

void tAJO::walkObject(const TJSONValuePtr& Origjv, TJSONValue& ajo, bool noinfo) {
  Members& members = ajo.get_ref<Members&>();
  // Nested objects first; they always record their hints.
  for (auto& [name, value] : members) {
    if (value.is_array()) {
      for (auto& element : value)
        if (element.is_object()) walkObject(Origjv, element, false);
    } else if (value.is_object()) {
      walkObject(Origjv, value, false);
    }
  }
  // Record and convert. Converters replace values, never members, so indexes hold, and
  // so does the index of fields made for the first converter.
  bool annotated = false;
  FieldIndex fields;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& [name, value] = memberAt(members, i);
    if (!isAnnotationName(name)) continue;
    annotated = true;
    if (isStructured(value)) continue;
    const std::string hint = isProp(name);
    if (!noinfo) joInfo(Origjv)->AddProp(propField(name), hint, JsonValueText(value));
    if (hint == "dtype") convertField(ajo, fields, name, value);
  }
  if (!annotated) return;
  orderFields(ajo);
  // Strip.
  Members kept;
  kept.reserve(members.size());
  for (auto& [name, value] : members)
    if (!isAnnotationName(name)) kept.emplace_back(name, std::move(value));
  members = std::move(kept);
}

void tAJO::convertField(TJSONValue& ajo, FieldIndex& fields, const std::string& apairName,
                        const TJSONValue& apairValue) {
  tAJC* converter = GetAJC(JsonValueText(apairValue));
  if (!converter) return;
  Members& members = ajo.get_ref<Members&>();
  if (fields.empty()) {
    // The first member of each name, put in lower case (only the member name: a field part
    // in capitals finds nothing); built once per object, so a hint costs a look-up and not
    // a pass over the members.
    fields.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
      fields.try_emplace(withoutQuotes(rtl::LowerCase(memberAt(members, i).first)), i);
  }
  const auto found = fields.find(propField(apairName));
  if (found == fields.end()) return;
  TJSONValue& value = memberAt(members, found->second).second;
  TJSONValue converted = converter->Convert(value);
  value = std::move(converted);
}

// ProcessOrder for every "order" member, over the member list as it stands when each
// member is reached. Positions move as plain indexes and the members are put in their new
// order once at the end (also when a hint raises), so a hint costs a pass over integers and
// not a rebuilt member list.
void tAJO::orderFields(TJSONValue& ajo) {
  Members& members = ajo.get_ref<Members&>();
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  FieldIndex byName;
  const auto finish = [&] {
    Members moved;
    moved.reserve(members.size());
    for (std::size_t from : order) {
      auto& [name, value] = memberAt(members, from);
      moved.emplace_back(name, std::move(value));
    }
    members = std::move(moved);
  };
  try {
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto& [name, value] = memberAt(members, order[i]);
      if (!isAnnotationName(name) || isStructured(value) || isProp(name) != "order") continue;
      if (byName.empty()) {
        byName.reserve(members.size());
        for (std::size_t k = 0; k < members.size(); ++k) byName.try_emplace(memberAt(members, k).first, k);
      }
      const auto target = byName.find(propField(name));
      if (target == byName.end()) continue;
      const std::size_t n = orderPosition(JsonValueText(value), order.size());
      // The target leaves the list and goes back in at n.
      const auto from = std::find(order.begin(), order.end(), target->second);
      const auto to = order.begin() + static_cast<std::ptrdiff_t>(n);
      if (from < to)
        std::rotate(from, from + 1, to + 1);
      else
        std::rotate(to, from, from + 1);
    }
  } catch (...) {  // clean-up on the way out, rethrown unchanged
    finish();  // what was handled before stays changed
    throw;
  }
  finish();
}

void tAJO::ProcessAJC(const TJSONValuePtr& Origjv, TJSONValue& ajo, const std::string& apairName,
                      const TJSONValue& apairValue) {
  FieldIndex fields;  // one hint: an index made for it alone
  convertField(ajo, fields, apairName, apairValue);
}

void tAJO::ProcessOrder(const TJSONValuePtr& Origjv, TJSONValue& ajo, const std::string& apairName,
                        const TJSONValue& apairValue) {
  const std::string adt = JsonValueText(apairValue);
  const std::string afield = propField(apairName);
  Members& members = ajo.get_ref<Members&>();
  const auto target = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == afield; });
  if (target == members.end()) return;
  // The target leaves the list and goes back in at `to`.
  const std::size_t to = orderPosition(adt, members.size());
  const std::size_t from = static_cast<std::size_t>(target - members.begin());
  Members moved;
  moved.reserve(members.size());
  auto& [targetName, targetValue] = memberAt(members, from);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i == from) continue;
    if (moved.size() == to) moved.emplace_back(targetName, std::move(targetValue));
    auto& [name, value] = memberAt(members, i);
    moved.emplace_back(name, std::move(value));
  }
  if (moved.size() == to) moved.emplace_back(targetName, std::move(targetValue));
  members = std::move(moved);
}

// ---- an array of objects as one object -----------------------------------------------------

TAJInfo* tAJO::ArraytoList(std::string_view j, const std::string& namefield) {
  TJSONValuePtr array;
  try {
    array = ParseJSONValue(j);
  } catch (const std::exception& e) {
    vrid().error("ArraytoList", rtl::Variant(std::string(e.what())), rtl::xError);
    return nullptr;
  }
  if (!array->is_array()) {
    vrid().error("ArraytoList", rtl::Variant(std::string("Not a JSON array")), rtl::xError);
    return nullptr;
  }
  auto r = std::make_shared<TJSONValue>(TJSONValue::object());
  TAJInfo* info = joInfo(r);
  for (auto& element : *array) {
    if (!element.is_object() || !element.contains(namefield)) {
      vrid().error("ArraytoList", rtl::Variant("An element without a member " + namefield), rtl::xError);
      continue;
    }
    const std::string key = JsonValueText(element[namefield]);
    element.erase(namefield);
    (*r)[key] = std::move(element);
    info->hltop(key, 0);
  }
  return info;
}

}  // namespace xjson
