#pragma once
// TValue: a property's value read through the run-time type information, tagged with its
// type, with the standard text form the logger and the watches show.
//
// Ownership: a TValue holds a copy of the value (an object only by reference). Threading: none.
// Failure: taking a value as a type it does not hold throws EInvalidCast; a property read
// through the wrong kind throws EPropertyError.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "korvane/rtl/typeinfo.h"
#include "korvane/rtl/variant.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TValue {
 public:
  TValue() = default;
  static TValue Ordinal(const TTypeInfo* type, int64_t v);
  static TValue Float(const TTypeInfo* type, double v);
  static TValue String(const TTypeInfo* type, std::string v);
  static TValue Object(const TTypeInfo* type, TObject* v);
  static TValue Method(const TTypeInfo* type, const TMethod& v);
  static TValue FromVariant(const TTypeInfo* type, Variant v);
  // Convenience for setting by kind.
  static TValue From(int32_t v);
  static TValue From(int64_t v);
  static TValue From(double v);
  static TValue From(bool v);
  static TValue From(std::string v);
  static TValue From(const char* v) { return From(std::string(v)); }
  static TValue From(TObject* v);

  const TTypeInfo* TypeInfo() const { return type_; }
  TTypeKind Kind() const { return type_ ? type_->Kind : tkUnknown; }
  bool IsEmpty() const { return std::holds_alternative<std::monostate>(data_); }
  bool IsOrdinal() const { return std::holds_alternative<int64_t>(data_); }
  bool IsFloat() const { return std::holds_alternative<double>(data_); }
  bool IsString() const { return std::holds_alternative<std::string>(data_); }
  bool IsObject() const { return std::holds_alternative<TObject*>(data_); }
  bool IsMethod() const { return std::holds_alternative<TMethod>(data_); }
  bool IsVariant() const { return std::holds_alternative<Variant>(data_); }

  // Conversions; each throws EInvalidCast when the value is of another storage.
  int64_t AsOrdinal() const;
  double AsFloat() const;  // ordinals widen
  bool AsBoolean() const;
  const std::string& AsString() const;
  TObject* AsObject() const;
  const TMethod& AsMethod() const;
  const Variant& AsVariant() const;

  // The standard text form: "(empty)", decimal, the general float text, the text itself,
  // enumeration names, "[a,b]" for sets, "(TFoo @ 00007F...)" for objects.
  std::string ToString() const;

 private:
  const TTypeInfo* type_ = nullptr;
  std::variant<std::monostate, int64_t, double, std::string, TObject*, TMethod, Variant> data_;
};

class EInvalidCast : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading and setting properties of an object by kind. Every call throws
// EPropertyError for a property that cannot be read or written that way.
class EPropertyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The ordinal, float and whole-value calls go through the entry points the builder chose
// for the member (TMemberCalls): no lookup by kind, no allocation beyond the value's own.
// A writable int32_t, int64_t or double data member whose place the field calls have learnt
// is read and written here, with no call at all.
namespace detail {
inline int64_t SlotOf(const TPropInfo& prop) { return prop.Slot.load(std::memory_order_relaxed); }
template <class T>
inline T* SlotMember(const TObject* obj, int64_t slot) {
  auto* base = reinterpret_cast<unsigned char*>(const_cast<TObject*>(obj));
  return reinterpret_cast<T*>(base + (slot >> kFieldSlotBits));
}
inline int64_t SlotKind(int64_t slot) { return slot & ((int64_t{1} << kFieldSlotBits) - 1); }
}  // namespace detail

inline int64_t GetOrdProp(const TObject* obj, const TPropInfo& prop) {
  const int64_t slot = detail::SlotOf(prop);
  switch (detail::SlotKind(slot)) {
    case fsInt32: return *detail::SlotMember<const int32_t>(obj, slot);
    case fsInt64: return *detail::SlotMember<const int64_t>(obj, slot);
    default: return prop.Calls.GetOrd(prop, obj);
  }
}
inline void SetOrdProp(TObject* obj, const TPropInfo& prop, int64_t v) {
  const int64_t slot = detail::SlotOf(prop);
  switch (detail::SlotKind(slot)) {
    case fsInt32: *detail::SlotMember<int32_t>(obj, slot) = static_cast<int32_t>(v); return;
    case fsInt64: *detail::SlotMember<int64_t>(obj, slot) = v; return;
    default: prop.Calls.SetOrd(prop, obj, v);
  }
}
inline double GetFloatProp(const TObject* obj, const TPropInfo& prop) {
  const int64_t slot = detail::SlotOf(prop);
  if (detail::SlotKind(slot) == fsDouble) return *detail::SlotMember<const double>(obj, slot);
  return prop.Calls.GetFloat(prop, obj);
}
inline void SetFloatProp(TObject* obj, const TPropInfo& prop, double v) {
  const int64_t slot = detail::SlotOf(prop);
  if (detail::SlotKind(slot) == fsDouble) *detail::SlotMember<double>(obj, slot) = v;
  else prop.Calls.SetFloat(prop, obj, v);
}
std::string GetStrProp(const TObject* obj, const TPropInfo& prop);
void SetStrProp(TObject* obj, const TPropInfo& prop, const std::string& v);
TObject* GetObjectProp(const TObject* obj, const TPropInfo& prop);
void SetObjectProp(TObject* obj, const TPropInfo& prop, TObject* v);
TMethod GetMethodProp(const TObject* obj, const TPropInfo& prop);
void SetMethodProp(TObject* obj, const TPropInfo& prop, const TMethod& v);
Variant GetVariantProp(const TObject* obj, const TPropInfo& prop);
void SetVariantProp(TObject* obj, const TPropInfo& prop, const Variant& v);

// Whole values, whatever the kind.
inline TValue GetValue(const TObject* obj, const TMemberInfo& member) { return member.Calls.GetValue(member, obj); }
inline void SetValue(TObject* obj, const TMemberInfo& member, const TValue& v) {
  member.Calls.SetValue(member, obj, v);
}
// By name (published or public, ASCII case ignored); throws EPropertyError when missing.
TValue GetPropValue(const TObject* obj, std::string_view name);
void SetPropValue(TObject* obj, std::string_view name, const TValue& v);

}  // namespace rtl

#pragma GCC visibility pop
