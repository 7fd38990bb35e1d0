/*
 * Builds one JSON value from an object graph by walking its type information. The object method
 * picks the shape: an array for string lists and generic lists, a keyed object for dictionaries
 * and plain properties. Single values are converted by kind, and nested objects come back through
 * reference, which decides whether they are written at all. An empty optional tells the caller to
 * leave the entry out, which is not the same as a JSON null. The path text serves exclusion tests,
 * log lines and errors, while depth bounds the recursion.
 */
#include "serial_writer.h"

#include "korvane/rtl/generics.h"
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

// The root stands at depth 0 and each reference adds one, so an object exactly kMaxDepth steps
// down still passes and the next one throws. That ends the whole Write instead of cutting off one
// branch.
void checkDepth(int depth, const std::string& path) {
  if (depth > TJsonSerializer::kMaxDepth)
    throw ESerialError((path.empty() ? std::string("The object") : path) + ": nested deeper than " +
                       std::to_string(TJsonSerializer::kMaxDepth) + " levels");
}

}  // namespace

TSerialWriter::TSerialWriter(tSerializeroptions& options, rtl::TMemberVisibility level, bool enumNames)
    : o_(options), log_(options), level_(level), enumNames_(enumNames) {}

TJson TSerialWriter::Write(const rtl::TObject* obj) {
  written_.clear();
  if (!obj) return nullptr;
  return object(obj, std::string(), 0);
}

TJson TSerialWriter::object(const rtl::TObject* obj, const std::string& path, int depth) {
  checkDepth(depth, path);
  // Marked before its children are visited, so a child that points back to its parent counts as
  // already written and is dropped. With fUnique off, such a cycle recurses until checkDepth
  // throws.
  if (o_.fUnique) written_.insert(obj);
  log_.Info("Object", (path.empty() ? std::string("(root)") : path) + " " + obj->ClassName());
  // String lists and generic containers return before the property walk, so their contents are
  // written but not their own properties.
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
  for (const rtl::TPropInfo* p : props) {
    rtl::TTypeKind kind = p->Kind();
    if (!p->IsReadable() || kind == rtl::tkMethod || kind == rtl::tkInterface || kind == rtl::tkProcedure)
      continue;
    if (rtl::SameText(p->Name, "refcount")) continue;
    std::string ppath = join(path, p->Name);
    // A plain name excludes the property wherever it stands; a dotted path only there.
    if (o_.IsExcludedProp(p->Name) || o_.IsExcludedProp(ppath)) {
      log_.Info("Excluded", ppath);
      continue;
    }
    // A failing getter costs only its own property: the error is logged and the walk goes on.
    // ESerialError is caught first and passed on, so that nesting too deep stops the run and does
    // not shrink to a log line.
    try {
      if (auto v = property(obj, *p, ppath, depth)) j[p->Name] = std::move(*v);
    } catch (const ESerialError&) {
      throw;
    } catch (const std::exception& e) {
      log_.Error(ppath + ": " + e.what());
      if (o_.fIncErrors) j[p->Name] = "Serial Error";
    }
  }
  return j;
}

TJson TSerialWriter::list(const rtl::TObject* obj, const std::string& path, int depth) {
  const auto& l = dynamic_cast<const rtl::IGenericList&>(*obj);
  TJson a = TJson::array();
  for (int i = 0; i < l.Count(); ++i) {
    switch (l.ElementKind()) {
      case rtl::TElementKind::String: a.push_back(l.GetString(i)); break;
      case rtl::TElementKind::Integer: a.push_back(l.GetInteger(i)); break;
      case rtl::TElementKind::Double: a.push_back(FloatJson(l.GetDouble(i))); break;
      case rtl::TElementKind::Object:
        // A left-out element gets no placeholder, so later ones move up: with element 1 of three
        // excluded, source element 2 lands at position 1. A null pointer keeps its place as a JSON
        // null.
        if (auto v = reference(l.GetObject(i), path + "[" + std::to_string(i) + "]", depth))
          a.push_back(std::move(*v));
        break;
      case rtl::TElementKind::Other:
        // The return leaves at the first element, so the error is logged once and the array stays
        // empty. An empty list never gets here.
        log_.Error(path + ": elements of " + obj->ClassName() + " cannot be written");
        return a;
    }
  }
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

std::optional<TJson> TSerialWriter::property(const rtl::TObject* obj, const rtl::TPropInfo& p,
                                             const std::string& path, int depth) {
  const rtl::TTypeInfo& type = *p.Type;
  switch (p.Kind()) {
    case rtl::tkInteger:
    case rtl::tkInt64: {
      int64_t v = rtl::GetOrdProp(obj, p);
      // GetOrdProp delivers a signed value, and the cast restores the upper half of the unsigned
      // range: 18446744073709551615 is read as -1 and written correctly.
      if (rtl::IsTypeOf<uint64_t>(type)) return TJson(static_cast<uint64_t>(v));
      return TJson(v);
    }
    case rtl::tkChar:
    case rtl::tkWChar:
      return TJson(charText(rtl::GetOrdProp(obj, p)));
    case rtl::tkEnumeration: {
      int64_t v = rtl::GetOrdProp(obj, p);
      if (type.IsBoolean()) return TJson(v != 0);
      return enumNames_ ? TJson(type.EnumName(v)) : TJson(v);
    }
    case rtl::tkSet: {
      auto mask = static_cast<uint64_t>(rtl::GetOrdProp(obj, p));
      TJson a = TJson::array();
      // Bit n stands for the element with ordinal n: mask 21 (binary 10101) gives [0, 2, 4], or
      // three names when names are asked for and the element type is known.
      for (int bit = 0; bit < 64; ++bit) {
        if (!((mask >> bit) & 1)) continue;
        if (enumNames_ && type.ElementType) a.push_back(type.ElementType->EnumName(bit));
        else a.push_back(bit);
      }
      return a;
    }
    case rtl::tkFloat:
      return FloatJson(rtl::GetFloatProp(obj, p));
    case rtl::tkString:
    case rtl::tkLString:
    case rtl::tkWString:
    case rtl::tkUString:
      return TJson(rtl::GetStrProp(obj, p));
    case rtl::tkClass:
      return reference(rtl::GetObjectProp(obj, p), path, depth);
    case rtl::tkVariant:
      return variant(rtl::GetVariantProp(obj, p), depth);
    case rtl::tkRecord:
    case rtl::tkMRecord:
      if (o_.IsExcludedRec(type.Name)) {
        log_.Info("Excluded record", path + " " + type.Name);
        return std::nullopt;
      }
      // The type information describes no record fields, so there is nothing inside.
      return TJson::object();
    default:
      log_.Info("Not written", path + " " + std::string(rtl::TypeKindName(p.Kind())));
      return std::nullopt;
  }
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
