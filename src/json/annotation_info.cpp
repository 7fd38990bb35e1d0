#include "korvane/json/annotation_info.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/json/json_error.h"
#include "json_unescape.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace xjson {

RTTI_CLASS(TAJStringOptions, rtl::TObject, "x.json.annotation", [](auto& c) {
  c.field("EscChars", &TAJStringOptions::EscChars, rtl::TMemberVisibility::mvPrivate)
      .published("RemoveEsc", &TAJStringOptions::RemoveEsc)
      .published("RemoveCommas", &TAJStringOptions::RemoveCommas)
      .published("RemoveQuotes", &TAJStringOptions::RemoveQuotes)
      .published("indent", &TAJStringOptions::indent)
      .creatable();
})
RTTI_CLASS(TAJInfo, rtl::TObject, "x.json.annotation", [](auto& c) {
  c.published("Props", &TAJInfo::PropsPtr)
      .published("prepared", &TAJInfo::prepared)
      .published("StringOptions", &TAJInfo::StringOptionsPtr)
      .creatable();
})

namespace {

std::string hintKey(const std::string& afield, const std::string& aprop) { return "$" + afield + "-" + aprop; }

}  // namespace

namespace {

[[noreturn]] void raiseTooDeep() {
  throw Exception("JSON nested deeper than " + std::to_string(kMaxJSONValueDepth) + " levels");
}

}  // namespace

std::string JsonValueText(const TJSONValue& v) {
  if (const auto* s = v.get_ptr<const std::string*>()) return *s;
  if (v.is_structured()) CheckJSONValueDepth(v);  // dump goes down the levels recursively
  return v.dump();
}

namespace {

// Builds a value from parse events as the library's own parser does, with two differences:
// nesting is bounded by kMaxJSONValueDepth, and each object keeps an index of its member
// names while it is open, so a member is added without looking through the ones before it
// (the ordered object's own insert does, which costs the square of the member count). A
// repeated name keeps its first place and takes the later value, as the library's does.
class TValueBuilder {
 public:
  explicit TValueBuilder(TJSONValue& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(TJSONValue::number_integer_t v) { return put(v); }
  bool number_unsigned(TJSONValue::number_unsigned_t v) { return put(v); }
  bool number_float(TJSONValue::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(TJSONValue::binary_t& v) { return put(TJSONValue::binary(std::move(v))); }

  bool start_object(std::size_t) {
    open(add(TJSONValue::object()));
    return true;
  }
  bool key(std::string& name) {
    guardDepth();
    Open& top = open_.back();
    auto& members = top.value->get_ref<TJSONValue::object_t&>();
    const auto [at, added] = top.names.try_emplace(name, members.size());
    if (added) members.emplace_back(std::move(name), nullptr);
    member_ = &(members.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open(add(TJSONValue::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Error>
  bool parse_error(std::size_t, const std::string&, const Error& error) {
    throw error;
  }

 private:
  struct Open {
    TJSONValue* value;
    std::unordered_map<std::string, std::size_t> names;  // objects only
  };

  void guardDepth() const {
    if (open_.size() >= static_cast<std::size_t>(kMaxJSONValueDepth)) raiseTooDeep();
  }
  // Places a value where the parser stands and returns it.
  template <class V>
  TJSONValue* add(V&& v) {
    guardDepth();
    if (open_.empty()) {
      root_ = TJSONValue(std::forward<V>(v));
      return &root_;
    }
    TJSONValue& container = *open_.back().value;
    if (container.is_array()) {
      container.get_ref<TJSONValue::array_t&>().emplace_back(std::forward<V>(v));
      return &container.get_ref<TJSONValue::array_t&>().back();
    }
    *member_ = TJSONValue(std::forward<V>(v));
    return member_;
  }
  template <class V>
  bool put(V&& v) {
    add(std::forward<V>(v));
    return true;
  }
  void open(TJSONValue* value) { open_.push_back({value, {}}); }

  TJSONValue& root_;
  std::vector<Open> open_;  // the arrays and objects not yet closed, outermost first
  TJSONValue* member_ = nullptr;  // the value of the member whose name came last
};

}  // namespace

TJSONValuePtr ParseJSONValue(std::string_view text) {
  auto value = std::make_shared<TJSONValue>();
  TValueBuilder builder(*value);
  TJSONValue::sax_parse(text.begin(), text.end(), &builder);
  return value;
}

void CheckJSONValueDepth(const TJSONValue& v) {
  if (!v.is_structured()) return;
  // Containers still to look into, with their level (the value itself is level 1).
  std::vector<std::pair<const TJSONValue*, int>> pending{{&v, 1}};
  while (!pending.empty()) {
    const auto [value, level] = pending.back();
    pending.pop_back();
    if (level > kMaxJSONValueDepth) raiseTooDeep();
    for (const auto& element : *value)
      if (element.is_structured()) pending.emplace_back(&element, level + 1);
  }
}

TAJInfo::TAJInfo() : StringOptions(std::make_unique<TAJStringOptions>()) {}

TAJInfo::TAJInfo(TJSONValuePtr value) : TAJInfo() { jv = std::move(value); }

TAJInfo::~TAJInfo() {
  try {
    vrid().Send(rtl::Variant("AJINFO DESTROY!"), rtl::xNormal);
  } catch (...) {  // a destructor's log line must not end the program
  }
}

void TAJInfo::AddProp(const std::string& afield, const std::string& aprop, const std::string& avalue) {
  Props.AddOrSetValue(hintKey(afield, aprop), avalue);
}

std::string TAJInfo::Prop(const std::string& afield, const std::string& aprop) const {
  std::string value;
  Props.TryGetValue(hintKey(afield, aprop), value);
  return value;
}

void TAJInfo::Order(const std::string& afield, int32_t avalue) { AddProp(afield, "order", std::to_string(avalue)); }

void TAJInfo::dtype(const std::string& afield, const std::string& avalue) { AddProp(afield, "dtype", avalue); }

void TAJInfo::hl(const std::string& afield, int32_t alevel) { AddProp(afield, "hl", std::to_string(alevel)); }

void TAJInfo::hltop(const std::string& afield, int32_t apos) {
  hl1(afield);
  Order(afield, apos);
}

bool TAJInfo::isHL(const std::string& afield) const { return !Prop(afield, "hl").empty(); }

int32_t TAJInfo::getHL(const std::string& afield) const {
  if (afield.empty()) return -1;
  return rtl::DecimalToInt32(Prop(afield, "hl")).value_or(-1);
}

// ---- writing the hints ---------------------------------------------------------------------

void TAJInfo::prepareObject(TJSONValue& obj) {
  try {
    // A member written again goes to the end. The members are rebuilt in one pass: erasing
    // and adding by name would look through them once per hint.
    auto& members = obj.get_ref<TJSONValue::object_t&>();
    TJSONValue::object_t kept;
    kept.reserve(members.size() + static_cast<std::size_t>(Props.Count()));
    for (auto& [name, value] : members)
      if (!Props.ContainsKey(name)) kept.emplace_back(name, std::move(value));
    for (const auto& [key, value] : Props) kept.emplace_back(key, value);
    members = std::move(kept);
    for (auto& [name, member] : obj.items()) {
      if (!member.is_array()) continue;
      for (auto& element : member)
        if (element.is_object()) prepareObject(element);
    }
  } catch (const std::exception& e) {
    vrid().error("DoObject", rtl::Variant(std::string(e.what())), rtl::xError);
  }
}

void TAJInfo::prepare() {
  if (jv) {
    try {
      CheckJSONValueDepth(*jv);  // prepareObject goes down the levels recursively
    } catch (const std::exception& e) {
      vrid().error("DoObject", rtl::Variant(std::string(e.what())), rtl::xError);
      return;
    }
  }
  if (jv && jv->is_array()) {
    for (auto& element : *jv)
      if (element.is_object()) prepareObject(element);
  } else if (jv && jv->is_object()) {
    prepareObject(*jv);
  }
  prepared = true;
}

// ---- rendering -------------------------------------------------------------------------------

std::string TAJInfo::jvString() {
  std::string s;
  try {
    if (!jv) throw std::invalid_argument("No JSON value");
    CheckJSONValueDepth(*jv);  // dump goes down the levels recursively
    s = jv->dump(StringOptions->indent);
    if (StringOptions->RemoveEsc) s = JSONUnescape(s, "\r\n");
    return s;
  } catch (const std::exception& e) {
    vrid().error("JVString", rtl::Variant(std::string(e.what())), rtl::xError);
    vrid().Send("String", rtl::Variant(s), rtl::xNormal);
    return {};
  }
}

std::string TAJInfo::JSONUnescape(const std::string& Source, const std::string& CRLF) const {
  return xjson::JSONUnescape(Source, CRLF);
}

}  // namespace xjson
