/*
 * Holds run-time typed values and moves them in and out of object properties. A TValue pairs a
 * type descriptor with one alternative of a std::variant, and the As... getters test only that
 * alternative. The descriptor comes into play in ToString, where it tells a date from a number or
 * an enumeration from an integer. Property access first asks reader or writer whether the member
 * allows it, then calls the member's accessor; access by name looks the property up before that.
 */
#include "korvane/rtl/value.h"

#include <cinttypes>
#include <cstdio>

#include "korvane/rtl/datetime.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/rtti.h"

namespace rtl {
namespace {

// The width is fixed at 16 digits, so a short address is padded: 0x1A2B gives "0000000000001A2B".
// With its terminator that fits the 24 bytes.
std::string hexAddress(const void* p) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

[[noreturn]] void badCast() { throw EInvalidCast("Invalid class typecast"); }

// Turns both a null object and an unknown name into EPropertyError, so the callers can use the
// returned reference without a check. The null test has to come first, since the lookup goes
// through the object's class.
const TPropInfo& findProp(const TObject* obj, std::string_view name) {
  if (!obj) throw EPropertyError("No object");
  const TPropInfo* p = obj->ClassType()->FindProperty(name);
  if (!p) throw EPropertyError("Property " + std::string(name) + " not found");
  return *p;
}

// Every checked read passes here. The flag is tested before Access is dereferenced, so a readable
// member must have its accessor set.
const TMemberAccessor& reader(const TMemberInfo& m) {
  if (!m.Readable) throw EPropertyError("Property " + m.Name + " is write-only");
  return *m.Access;
}

const TMemberAccessor& writer(const TMemberInfo& m) {
  if (!m.Writable) throw EPropertyError("Property " + m.Name + " is read-only");
  return *m.Access;
}

}  // namespace

// None of these factories compares the descriptor with the storage it is paired with. The caller
// has to match them, as CheckedGetValue does by switching on StorageOf.
TValue TValue::Ordinal(const TTypeInfo* type, int64_t v) {
  TValue r;
  r.type_ = type;
  r.data_ = v;
  return r;
}
TValue TValue::Float(const TTypeInfo* type, double v) {
  TValue r;
  r.type_ = type;
  r.data_ = v;
  return r;
}
TValue TValue::String(const TTypeInfo* type, std::string v) {
  TValue r;
  r.type_ = type;
  r.data_ = std::move(v);
  return r;
}
TValue TValue::Object(const TTypeInfo* type, TObject* v) {
  TValue r;
  r.type_ = type;
  r.data_ = v;
  return r;
}
TValue TValue::Method(const TTypeInfo* type, const TMethod& v) {
  TValue r;
  r.type_ = type;
  r.data_ = v;
  return r;
}
TValue TValue::FromVariant(const TTypeInfo* type, Variant v) {
  TValue r;
  r.type_ = type;
  r.data_ = std::move(v);
  return r;
}

// The number is widened to int64_t, and only the descriptor still says that it was a 32-bit one.
TValue TValue::From(int32_t v) { return Ordinal(TypeTraits<int32_t>::Info(), v); }
TValue TValue::From(int64_t v) { return Ordinal(TypeTraits<int64_t>::Info(), v); }
TValue TValue::From(double v) { return Float(TypeTraits<double>::Info(), v); }
TValue TValue::From(bool v) { return Ordinal(TypeTraits<bool>::Info(), v ? 1 : 0); }
TValue TValue::From(std::string v) { return String(TypeTraits<std::string>::Info(), std::move(v)); }
// A live object is described by its actual class. A null pointer has no class to ask, so it gets
// TObject's descriptor.
TValue TValue::From(TObject* v) {
  return Object(v ? &v->ClassType()->TypeInfo : &TObject::StaticClass()->TypeInfo, v);
}

int64_t TValue::AsOrdinal() const {
  if (auto* p = std::get_if<int64_t>(&data_)) return *p;
  badCast();
}
// Integers are accepted as well, and those beyond 2^53 may be rounded. The reverse does not hold:
// AsOrdinal raises on a double.
double TValue::AsFloat() const {
  if (auto* p = std::get_if<double>(&data_)) return *p;
  if (auto* p = std::get_if<int64_t>(&data_)) return static_cast<double>(*p);
  badCast();
}
bool TValue::AsBoolean() const { return AsOrdinal() != 0; }
// The reference points into this value, so it must not be used after the value is reassigned or
// destroyed. The same goes for AsMethod and AsVariant.
const std::string& TValue::AsString() const {
  if (auto* p = std::get_if<std::string>(&data_)) return *p;
  badCast();
}
// An empty value counts as a null object. That is how CheckedSetValue can clear an object property
// with one.
TObject* TValue::AsObject() const {
  if (auto* p = std::get_if<TObject*>(&data_)) return *p;
  if (IsEmpty()) return nullptr;
  badCast();
}
const TMethod& TValue::AsMethod() const {
  if (auto* p = std::get_if<TMethod>(&data_)) return *p;
  badCast();
}
const Variant& TValue::AsVariant() const {
  if (auto* p = std::get_if<Variant>(&data_)) return *p;
  badCast();
}

std::string TValue::ToString() const {
  if (IsEmpty()) return "(empty)";
  if (auto* s = std::get_if<std::string>(&data_)) return *s;
  if (auto* f = std::get_if<double>(&data_)) {
    // A date is stored as a plain double, so only the descriptor can tell it apart, and this test
    // has to precede FloatToStr.
    if (type_ && IsTypeOf<TDateTime>(*type_)) return DateTimeToStr(TDateTime{*f});
    return FloatToStr(*f);
  }
  if (auto* i = std::get_if<int64_t>(&data_)) {
    if (type_ && type_->Kind == tkEnumeration) return type_->EnumName(*i);
    if (type_ && type_->Kind == tkSet) {
      std::string r = "[";
      const TTypeInfo* el = type_->ElementType;
      // Walks the bits from low to high, so the elements come out in ordinal order. The value 5
      // has bits 0 and 2 set and gives "[0,2]" without an element type, or the two names with one;
      // 0 gives "[]".
      for (int bit = 0; bit < 64; ++bit) {
        if (!((static_cast<uint64_t>(*i) >> bit) & 1)) continue;
        // A length above 1 means that something already follows the bracket, so a comma is due.
        if (r.size() > 1) r += ',';
        r += el ? el->EnumName(bit) : std::to_string(bit);
      }
      return r + "]";
    }
    if (type_ && type_->Kind == tkChar) return std::string(1, static_cast<char>(*i));
    return std::to_string(*i);
  }
  if (auto* o = std::get_if<TObject*>(&data_)) {
    if (!*o) return "(empty)";
    return "(" + (*o)->ClassName() + " @ " + hexAddress(*o) + ")";
  }
  if (auto* m = std::get_if<TMethod>(&data_)) {
    if (!m->HasCode()) return "(empty)";
    // The address shown is that of Data, not of the code. A method without Info is called "code".
    return "(method " + (m->Info ? m->Info->Name : std::string("code")) + " @ " + hexAddress(m->Data) + ")";
  }
  if (auto* v = std::get_if<Variant>(&data_)) return VarToStr(*v);
  return "(empty)";
}

// ---- property access by kind -------------------------------------------------------------

namespace detail {

// The checked accessors test the flag on each call and raise EPropertyError before the object is
// touched.
int64_t CheckedGetOrd(const TMemberInfo& m, const TObject* obj) { return reader(m).GetOrd(obj); }
void CheckedSetOrd(const TMemberInfo& m, TObject* obj, int64_t v) { writer(m).SetOrd(obj, v); }
double CheckedGetFloat(const TMemberInfo& m, const TObject* obj) { return reader(m).GetFloat(obj); }
void CheckedSetFloat(const TMemberInfo& m, TObject* obj, double v) { writer(m).SetFloat(obj, v); }

void ThrowCannotSet(const TMemberInfo& m) { throw EPropertyError("Property " + m.Name + " cannot be set"); }

}  // namespace detail
// These functions check only that the member is readable or writable. They don't compare the
// property's kind with the accessor they call, so the caller has to choose the one that fits.
std::string GetStrProp(const TObject* obj, const TPropInfo& p) { return reader(p).GetStr(obj); }
void SetStrProp(TObject* obj, const TPropInfo& p, const std::string& v) { writer(p).SetStr(obj, v); }
TObject* GetObjectProp(const TObject* obj, const TPropInfo& p) { return reader(p).GetObj(obj); }
void SetObjectProp(TObject* obj, const TPropInfo& p, TObject* v) { writer(p).SetObj(obj, v); }
TMethod GetMethodProp(const TObject* obj, const TPropInfo& p) { return reader(p).GetMethod(obj); }
void SetMethodProp(TObject* obj, const TPropInfo& p, const TMethod& v) { writer(p).SetMethod(obj, v); }
Variant GetVariantProp(const TObject* obj, const TPropInfo& p) { return reader(p).GetVariant(obj); }
void SetVariantProp(TObject* obj, const TPropInfo& p, const Variant& v) { writer(p).SetVariant(obj, v); }

// The checked whole-value forms decide on the storage per call: only members that the
// builder did not describe come here (and reads or writes that raise).
TValue detail::CheckedGetValue(const TMemberInfo& m, const TObject* obj) {
  const TMemberAccessor& a = reader(m);
  // The storage decides both the accessor call and the alternative filled, which keeps the
  // descriptor and the data of the result in step.
  switch (StorageOf(*m.Type)) {
    case TStorage::Ordinal: return TValue::Ordinal(m.Type, a.GetOrd(obj));
    case TStorage::Float: return TValue::Float(m.Type, a.GetFloat(obj));
    case TStorage::String: return TValue::String(m.Type, a.GetStr(obj));
    case TStorage::Object: return TValue::Object(m.Type, a.GetObj(obj));
    case TStorage::Method: return TValue::Method(m.Type, a.GetMethod(obj));
    case TStorage::Variant: return TValue::FromVariant(m.Type, a.GetVariant(obj));
    case TStorage::None: break;
  }
  // A type without storage reads as an empty value, whereas CheckedSetValue raises for it.
  return TValue();
}

void detail::CheckedSetValue(const TMemberInfo& m, TObject* obj, const TValue& v) {
  const TMemberAccessor& a = writer(m);
  switch (StorageOf(*m.Type)) {
    case TStorage::Ordinal:
      // A double is cut toward zero: 2.9 becomes 2 and -2.9 becomes -2. Other values that are not
      // ordinals raise EInvalidCast in AsOrdinal.
      if (v.IsFloat()) a.SetOrd(obj, static_cast<int64_t>(v.AsFloat()));
      else a.SetOrd(obj, v.AsOrdinal());
      return;
    case TStorage::Float: a.SetFloat(obj, v.AsFloat()); return;
    // Values of other types are converted to text instead of being refused, so the ordinal 5
    // arrives as "5".
    case TStorage::String: a.SetStr(obj, v.IsString() ? v.AsString() : v.ToString()); return;
    case TStorage::Object: a.SetObj(obj, v.AsObject()); return;
    // An empty value clears the property by storing a default TMethod; AsMethod alone would raise
    // on it.
    case TStorage::Method: a.SetMethod(obj, v.IsEmpty() ? TMethod{} : v.AsMethod()); return;
    case TStorage::Variant: a.SetVariant(obj, v.AsVariant()); return;
    case TStorage::None: break;
  }
  // Reached only for TStorage::None, as the other cases return.
  ThrowCannotSet(m);
}

// The lookup raises for a null object or an unknown name before anything is read. SetPropValue
// does the same before it writes.
TValue GetPropValue(const TObject* obj, std::string_view name) {
  return GetValue(obj, findProp(obj, name));
}

void SetPropValue(TObject* obj, std::string_view name, const TValue& v) {
  SetValue(obj, findProp(obj, name), v);
}

}  // namespace rtl
