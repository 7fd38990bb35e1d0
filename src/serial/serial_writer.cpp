#include "serial_writer.h"

#include "korvane/rtl/generics.h"
#include "korvane/rtl/property_values.h"
#include "korvane/rtl/property_walk.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/strutils.h"
#include "korvane/rtl/utf.h"
#include "korvane/rtl/value.h"
#include "korvane/serial/json_serializer.h"

namespace serial {

namespace {

std::string join(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}

// A character property's value as text: its UTF-16 unit as UTF-8 (a lone surrogate as U+FFFD).
std::string charText(int64_t code) {
  std::string s;
  rtl::AppendUtf8(s, static_cast<char32_t>(code & 0xFFFF));
  return s;
}

[[noreturn]] void throwTooDeep(const std::string& path) {
  throw ESerialError((path.empty() ? std::string("The object") : path) + ": nested deeper than " +
                     std::to_string(TJsonSerializer::kMaxDepth) + " levels");
}

void checkDepth(int depth, const std::string& path) {
  if (depth > TJsonSerializer::kMaxDepth) throwTooDeep(path);
}

}  // namespace

TSerialWriter::TSerialWriter(tSerializeroptions& options, rtl::TMemberVisibility level, bool enumNames)
    : o_(options), log_(options), level_(level), enumNames_(enumNames) {}

TJson TSerialWriter::Write(const rtl::TObject* obj) {
  written_.clear();
  if (!obj) return nullptr;
  return object(obj, std::string(), 0);
}

// The properties written: readable ones with a value form, less the excluded; a property
// that fails is logged (and marked, when asked) and the rest are written.
struct TSerialWriter::TProperties {
  static constexpr int kMaxDepth = TJsonSerializer::kMaxDepth;
  TSerialWriter& w;
  const std::string& path;
  TJson& j;
  std::string ppath;  // the path of the property Select let through

  bool Select(const rtl::TObject*, const rtl::TPropInfo& p) {
    rtl::TTypeKind kind = p.Kind();
    if (!p.IsReadable() || kind == rtl::tkMethod || kind == rtl::tkInterface || kind == rtl::tkProcedure)
      return false;
    if (rtl::SameText(p.Name, "refcount")) return false;
    ppath = join(path, p.Name);
    // A plain name excludes the property wherever it stands; a dotted path only there.
    if (w.o_.IsExcludedProp(p.Name) || w.o_.IsExcludedProp(ppath)) {
      w.log_.Info("Excluded", ppath);
      return false;
    }
    return true;
  }
  void Member(const rtl::TObject* obj, const rtl::TPropInfo& p, int depth) {
    try {
      if (auto v = w.property(obj, p, ppath, depth)) j[p.Name] = std::move(*v);
    } catch (const ESerialError&) {
      throw;
    } catch (const std::exception& e) {
      w.log_.Error(ppath + ": " + e.what());
      if (w.o_.fIncErrors) j[p.Name] = "Serial Error";
    }
  }
  [[noreturn]] void TooDeep() const { throwTooDeep(path); }
};

// A list's elements as an array; objects by reference (or left out), and a list of no
// JSON kind is logged and written empty.
struct TSerialWriter::TElements {
  TSerialWriter& w;
  const rtl::TObject& owner;
  const std::string& path;
  int depth;
  TJson& a;

  void String(int, std::string s) { a.push_back(std::move(s)); }
  void Integer(int, int64_t v) { a.push_back(v); }
  void Double(int, double v) { a.push_back(FloatJson(v)); }
  void Object(int i, const rtl::TObject* e) {
    if (auto v = w.reference(e, path + "[" + std::to_string(i) + "]", depth)) a.push_back(std::move(*v));
  }
  bool Other(int) {
    w.log_.Error(path + ": elements of " + owner.ClassName() + " cannot be written");
    return false;
  }
};

TJson TSerialWriter::object(const rtl::TObject* obj, const std::string& path, int depth) {
  checkDepth(depth, path);
  if (o_.fUnique) written_.insert(obj);
  log_.Info("Object", (path.empty() ? std::string("(root)") : path) + " " + obj->ClassName());
  if (auto* s = dynamic_cast<const rtl::TStrings*>(obj)) {
    TJson a = TJson::array();
    for (int i = 0; i < s->Count(); ++i) a.push_back(s->Get(i));
    return a;
  }
  if (dynamic_cast<const rtl::IGenericList*>(obj)) return list(obj, path, depth);
  if (dynamic_cast<const rtl::IGenericDictionary*>(obj)) return dictionary(obj, path, depth);

  const auto& props = level_ == rtl::TMemberVisibility::mvPublic ? obj->ClassType()->PublicProperties()
                                                                   : obj->ClassType()->Properties();
  TJson j = TJson::object();
  TProperties properties{*this, path, j, {}};
  rtl::WriteObjectProperties(obj, props, depth, properties);
  return j;
}

TJson TSerialWriter::list(const rtl::TObject* obj, const std::string& path, int depth) {
  TJson a = TJson::array();
  TElements elements{*this, *obj, path, depth, a};
  rtl::WriteListElements(dynamic_cast<const rtl::IGenericList&>(*obj), elements);
  return a;
}

TJson TSerialWriter::dictionary(const rtl::TObject* obj, const std::string& path, int depth) {
  const auto& d = dynamic_cast<const rtl::IGenericDictionary&>(*obj);
  TJson j = TJson::object();
  if (!d.ValueClass()) {
    log_.Error(path + ": entries of " + obj->ClassName() + " cannot be written");
    return j;
  }
  d.ForEachObject([&](const std::string& key, rtl::TObject* v) {
    if (auto e = reference(v, join(path, key), depth)) j[key] = std::move(*e);
  });
  return j;
}

// Class exclusion is tested here and not in object, so a root of an excluded class is still
// written.
std::optional<TJson> TSerialWriter::reference(const rtl::TObject* v, const std::string& path, int depth) {
  if (!v) return TJson(nullptr);
  if (o_.IsExcludedClass(v->ClassName())) {
    log_.Info("Excluded class", path + " " + v->ClassName());
    return std::nullopt;
  }
  if (o_.fUnique && written_.count(v)) {
    log_.Info("Written before", path);
    return std::nullopt;
  }
  return object(v, path, depth + 1);
}

// How the serializer spells each value form: enumerations and sets by name when asked,
// objects nested (or left out), records as empty objects unless excluded.
struct TSerialWriter::TSpelling {
  TSerialWriter& w;
  const std::string& path;
  int depth;
  using R = std::optional<TJson>;

  R Integer(const rtl::TPropInfo& p, int64_t v) {
    if (rtl::IsTypeOf<uint64_t>(*p.Type)) return TJson(static_cast<uint64_t>(v));
    return TJson(v);
  }
  R Int64(const rtl::TPropInfo& p, int64_t v) { return Integer(p, v); }
  R Char(const rtl::TPropInfo&, int64_t code) { return TJson(charText(code)); }
  R Text(const rtl::TPropInfo&, std::string s) { return TJson(std::move(s)); }
  R WideText(const rtl::TPropInfo&, std::string s) { return TJson(std::move(s)); }
  R Boolean(const rtl::TPropInfo&, bool b) { return TJson(b); }
  R Enumeration(const rtl::TPropInfo& p, int64_t v) { return w.enumNames_ ? TJson(p.Type->EnumName(v)) : TJson(v); }
  R Set(const rtl::TPropInfo& p, int64_t ordinal) {
    const auto mask = static_cast<uint64_t>(ordinal);
    TJson a = TJson::array();
    for (int bit = 0; bit < 64; ++bit) {
      if (!((mask >> bit) & 1)) continue;
      if (w.enumNames_ && p.Type->ElementType) a.push_back(p.Type->ElementType->EnumName(bit));
      else a.push_back(bit);
    }
    return a;
  }
  R Float(const rtl::TPropInfo&, double d) { return FloatJson(d); }
  R Method(const rtl::TPropInfo& p, const rtl::TMethod&) { return None(p); }
  R Object(const rtl::TPropInfo&, const rtl::TObject* v) { return w.reference(v, path, depth); }
  R Variant(const rtl::TPropInfo&, const rtl::Variant& v) { return w.variant(v, depth); }
  R Record(const rtl::TPropInfo& p) {
    if (w.o_.IsExcludedRec(p.Type->Name)) {
      w.log_.Info("Excluded record", path + " " + p.Type->Name);
      return std::nullopt;
    }
    // The type information describes no record fields, so there is nothing inside.
    return TJson::object();
  }
  R None(const rtl::TPropInfo& p) {
    w.log_.Info("Not written", path + " " + std::string(rtl::TypeKindName(p.Kind())));
    return std::nullopt;
  }
};

std::optional<TJson> TSerialWriter::property(const rtl::TObject* obj, const rtl::TPropInfo& p,
                                             const std::string& path, int depth) {
  TSpelling spelling{*this, path, depth};
  return rtl::WritePropertyValue(obj, p, spelling);
}

TJson TSerialWriter::variant(const rtl::Variant& v, int depth) {
  checkDepth(depth, "A variant");
  using V = rtl::Variant;
  if (v.IsArray()) {
    // An array of more than one dimension is written as text. The bounds need not start at zero:
    // 1..3 fills positions 0..2.
    if (v.DimCount() != 1) return rtl::VarToStr(v);
    TJson a = TJson::array();
    for (int i = v.LowBound(1); i <= v.HighBound(1); ++i) a.push_back(variant(v.GetElement({i}), depth + 1));
    return a;
  }
  switch (v.BaseType()) {
    case V::varEmpty:
    case V::varNull: return nullptr;
    case V::varBoolean: return v.AsBoolean();
    case V::varShortInt:
    case V::varSmallint:
    case V::varInteger:
    case V::varInt64: return v.AsInt64();
    case V::varByte:
    case V::varWord:
    case V::varLongWord:
    case V::varUInt64: return v.AsUInt64();
    case V::varSingle:
    case V::varDouble:
    case V::varDate: return FloatJson(v.AsDouble());
    // Currency arrives as a count of ten-thousandths, so 125000 is written as 12.5.
    case V::varCurrency: return static_cast<double>(v.AsCurrency()) / 10000.0;
    case V::varString:
    case V::varOleStr:
    case V::varUString: return v.AsString();
    default: return rtl::VarToStr(v);
  }
}

}  // namespace serial
