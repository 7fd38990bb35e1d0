#pragma once
// The value forms of published properties: the one place that maps the type kinds to the
// form a property's value takes, and the one switch that reads a property's value in its
// form and hands it to a dialect, which decides only how the value is spelt (a set as an
// integer or as an array of names, a character as text, and so on). The persistence
// engine and the serializer both write through it; the persistence engine reads through
// it too.
//
// Ownership: values are handed over by value; an object by pointer, not owned.
// Threading: reads the object on the caller's thread; no state of its own.
// Failure: the property getters' exceptions (EPropertyError) and the dialect's pass through.
#include <cstdint>
#include <optional>
#include <string>

#include "korvane/rtl/typeinfo.h"
#include "korvane/rtl/value.h"
#include "korvane/rtl/variant.h"

namespace rtl {

enum class TValueForm : uint8_t {
  None,         // no value form: unknown kinds, arrays, interfaces, pointers, procedures
  Integer,      // tkInteger
  Int64,        // tkInt64
  Char,         // tkChar, tkWChar: one UTF-16 unit
  Text,         // tkString, tkLString, tkUString
  WideText,     // tkWString
  Boolean,      // an enumeration whose base type is Boolean
  Enumeration,  // any other enumeration: its ordinal
  Set,          // the bit mask, one bit per member
  Float,        // tkFloat (dates and times too)
  Method,       // an event
  Object,       // tkClass
  Variant,      // tkVariant
  Record        // tkRecord, tkMRecord: the type information describes no fields
};

// Inline: it stands on every property a document writes or reads.
inline TValueForm ValueFormOf(const TPropInfo& p) {
  switch (p.Kind()) {
    case tkInteger: return TValueForm::Integer;
    case tkInt64: return TValueForm::Int64;
    case tkChar: case tkWChar: return TValueForm::Char;
    case tkString: case tkLString: case tkUString: return TValueForm::Text;
    case tkWString: return TValueForm::WideText;
    case tkEnumeration: return p.Type->IsBoolean() ? TValueForm::Boolean : TValueForm::Enumeration;
    case tkSet: return TValueForm::Set;
    case tkFloat: return TValueForm::Float;
    case tkMethod: return TValueForm::Method;
    case tkClass: return TValueForm::Object;
    case tkVariant: return TValueForm::Variant;
    case tkRecord: case tkMRecord: return TValueForm::Record;
    default: return TValueForm::None;
  }
}

// Reads the property in its form and returns what the dialect's call for that form
// returns: Integer(p, int64_t), Int64(p, int64_t), Char(p, int64_t code), Text(p, string),
// WideText(p, string), Boolean(p, bool), Enumeration(p, int64_t), Set(p, int64_t mask),
// Float(p, double), Method(p, TMethod), Object(p, TObject*), Variant(p, Variant),
// Record(p), None(p). Every call returns the same type. A dialect that spells a wide text
// or a variant without its value declares WideText(p) or Variant(p): the getter is then
// not called.
template <class Dialect>
decltype(auto) WritePropertyValue(const TObject* obj, const TPropInfo& p, Dialect& d) {
  switch (ValueFormOf(p)) {
    case TValueForm::Integer: return d.Integer(p, GetOrdProp(obj, p));
    case TValueForm::Int64: return d.Int64(p, GetOrdProp(obj, p));
    case TValueForm::Char: return d.Char(p, GetOrdProp(obj, p));
    case TValueForm::Text: return d.Text(p, GetStrProp(obj, p));
    case TValueForm::WideText:
      if constexpr (requires { d.WideText(p); }) return d.WideText(p);
      else return d.WideText(p, GetStrProp(obj, p));
    case TValueForm::Boolean: return d.Boolean(p, GetOrdProp(obj, p) != 0);
    case TValueForm::Enumeration: return d.Enumeration(p, GetOrdProp(obj, p));
    case TValueForm::Set: return d.Set(p, GetOrdProp(obj, p));
    case TValueForm::Float: return d.Float(p, GetFloatProp(obj, p));
    case TValueForm::Method: return d.Method(p, GetMethodProp(obj, p));
    case TValueForm::Object: return d.Object(p, GetObjectProp(obj, p));
    case TValueForm::Variant:
      if constexpr (requires { d.Variant(p); }) return d.Variant(p);
      else return d.Variant(p, GetVariantProp(obj, p));
    case TValueForm::Record: return d.Record(p);
    case TValueForm::None: break;
  }
  return d.None(p);
}

// The reading direction: asks the dialect for the value in the property's form and stores
// what it gives when the property has a setter. Integer, Int64, Char, Enumeration and Set
// give std::optional<int64_t>; Text and WideText std::optional<std::string>; Boolean
// std::optional<bool>; Float std::optional<double>; Variant std::optional<Variant>;
// Method std::optional<TMethod>, stored even without a setter (the setter reports that);
// Object, Record and None return nothing and do what the dialect does with such values.
// An empty optional stores nothing (a null, or a value the dialect refused).
template <class Dialect>
void ReadPropertyValue(TObject* obj, const TPropInfo& p, Dialect& d) {
  const bool writable = p.IsWritable();
  auto store = [&](const auto& v, auto set) {
    if (v && writable) set(*v);
  };
  auto ord = [&](int64_t v) { SetOrdProp(obj, p, v); };
  switch (ValueFormOf(p)) {
    case TValueForm::Integer: return store(d.Integer(p), ord);
    case TValueForm::Int64: return store(d.Int64(p), ord);
    case TValueForm::Char: return store(d.Char(p), ord);
    case TValueForm::Enumeration: return store(d.Enumeration(p), ord);
    case TValueForm::Set: return store(d.Set(p), ord);
    case TValueForm::Boolean: return store(d.Boolean(p), [&](bool b) { SetOrdProp(obj, p, b ? 1 : 0); });
    case TValueForm::Text: return store(d.Text(p), [&](const std::string& s) { SetStrProp(obj, p, s); });
    case TValueForm::WideText: return store(d.WideText(p), [&](const std::string& s) { SetStrProp(obj, p, s); });
    case TValueForm::Float: return store(d.Float(p), [&](double v) { SetFloatProp(obj, p, v); });
    case TValueForm::Variant: return store(d.Variant(p), [&](const Variant& v) { SetVariantProp(obj, p, v); });
    case TValueForm::Method:
      if (auto m = d.Method(p)) SetMethodProp(obj, p, *m);
      return;
    case TValueForm::Object: return d.Object(p);
    case TValueForm::Record: return d.Record(p);
    case TValueForm::None: break;
  }
  d.None(p);
}

}  // namespace rtl
