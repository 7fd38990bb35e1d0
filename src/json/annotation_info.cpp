#include "json/annotation_info.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "json/json_error.h"
#include "json/json_unescape.h"
#include "log/logger.h"
#include "rtl/rtti.h"
#include "rtl/strutils.h"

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

std::string JsonValueText(const TJSONValue& v) {
  if (const auto* s = v.get_ptr<const std::string*>()) return *s;
  return v.dump();
}

TJSONValuePtr ParseJSONValue(std::string_view text) {
  auto depthGuard = [](int depth, TJSONValue::parse_event_t, TJSONValue&) {
    if (depth >= kMaxJSONValueDepth)  // depth counts from 0
      throw Exception("JSON nested deeper than " + std::to_string(kMaxJSONValueDepth) + " levels");
    return true;
  };
  return std::make_shared<TJSONValue>(TJSONValue::parse(text, depthGuard));
}

TAJInfo::TAJInfo() : StringOptions(std::make_unique<TAJStringOptions>()) {}

TAJInfo::TAJInfo(TJSONValuePtr value) : TAJInfo() { jv = std::move(value); }

TAJInfo::~TAJInfo() {
  try {
    vrid().Send(rtl::Variant("AJINFO DESTROY!"), applog::xNormal);
  } catch (...) {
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
    for (const auto& [key, value] : Props) {
      obj.erase(key);  // a member written again goes to the end
      obj[key] = value;
    }
    for (auto& [name, member] : obj.items()) {
      if (!member.is_array()) continue;
      for (auto& element : member)
        if (element.is_object()) prepareObject(element);
    }
  } catch (const std::exception& e) {
    vrid().error("DoObject", rtl::Variant(std::string(e.what())), applog::xError);
  }
}

void TAJInfo::prepare() {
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
    s = jv->dump(StringOptions->indent);
    if (StringOptions->RemoveEsc) s = JSONUnescape(s, "\r\n");
    return s;
  } catch (const std::exception& e) {
    vrid().error("JVString", rtl::Variant(std::string(e.what())), applog::xError);
    vrid().Send("String", rtl::Variant(s), applog::xNormal);
    return {};
  }
}

std::string TAJInfo::JSONUnescape(const std::string& Source, const std::string& CRLF) const {
  return xjson::JSONUnescape(Source, CRLF);
}

}  // namespace xjson
