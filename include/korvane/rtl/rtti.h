#pragma once
// Describing classes to the run-time type information.
//
// In a class body:   RTTI_DECLARE(TFoo)
// In its .cpp, inside the class's namespace:
//
//   RTTI_CLASS(TFoo, rtl::TPersistent, "x.unit", [](auto& c) {
//     c.published("Name", &TFoo::FName)             // a data member
//      .published("Count", &TFoo::GetCount, &TFoo::SetCount)   // getter/setter
//      .attribute(rtl::attr<TW>())                  // marks the last property
//      .field("FName", &TFoo::FName, rtl::TMemberVisibility::mvPrivate)
//      .method("Clicked", &TFoo::Clicked)            // published method
//      .creatable();                                 // plain instances by name
//   });
//
// Enumerations and records declare their type next to their definition:
//   RTTI_ENUM(TKind, "x.unit", "kOne", "kTwo")      (in the enumeration's namespace)
//
// A descriptor is built on first use (function-local static) and registered with the class
// registry, so nothing depends on the order of static initialisation.
//
// Ownership: descriptors live until the process ends. Threading: classes are described during
// static initialisation, in two steps, so the order of initialisation never matters; afterwards
// everything is read-only. Failure: a property of an undescribed type is a compile error.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/color.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/event.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/set.h"
#include "korvane/rtl/typeinfo.h"
#include "korvane/rtl/value.h"
#include "korvane/rtl/variant.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

// ---- type descriptors for C++ types -------------------------------------------------------

const TTypeInfo* MakeBasicType(TTypeKind kind, const char* name, const char* unit = "System");
const TTypeInfo* MakeEnumType(const char* name, const char* unit,
                              std::initializer_list<const char*> names);
const TTypeInfo* MakeSetType(const TTypeInfo* element);
const TTypeInfo* MakeRecordType(const char* name, const char* unit);
const TTypeInfo* MakeEventType(const char* name);

// An attribute class as a value for ClassBuilder::attribute.
template <class A>
std::type_index attr() {
  // Only the type's identity is taken, so no attribute object is made and A needs no constructor.
  return std::type_index(typeid(A));
}

// Enable lets the partial specialisations below switch themselves on by a condition: enable_if_t
// yields void, which matches the default argument here, or removes the specialisation from the
// choice.
template <class T, class Enable = void>
struct TypeTraits;  // no descriptor: a compile error names the type

// The descriptor is a static inside Info(), so it is made on the first call and every later call
// returns the same address. IsTypeOf depends on that address being stable. The macro argument
// Storage names the enumerator, while the lower-case member storage is what the accessors test at
// compile time.
#define RTTI_BASIC_TYPE(T, Kind, Storage, Name)                                  \
  template <>                                                                    \
  struct TypeTraits<T> {                                                         \
    static constexpr TStorage storage = TStorage::Storage;                       \
    static const TTypeInfo* Info() {                                             \
      static const TTypeInfo* info = MakeBasicType(Kind, Name);                  \
      return info;                                                               \
    }                                                                            \
  };

RTTI_BASIC_TYPE(int8_t, tkInteger, Ordinal, "ShortInt")
RTTI_BASIC_TYPE(uint8_t, tkInteger, Ordinal, "Byte")
RTTI_BASIC_TYPE(int16_t, tkInteger, Ordinal, "SmallInt")
RTTI_BASIC_TYPE(uint16_t, tkInteger, Ordinal, "Word")
RTTI_BASIC_TYPE(int32_t, tkInteger, Ordinal, "Integer")
RTTI_BASIC_TYPE(uint32_t, tkInteger, Ordinal, "Cardinal")
RTTI_BASIC_TYPE(int64_t, tkInt64, Ordinal, "Int64")
RTTI_BASIC_TYPE(uint64_t, tkInt64, Ordinal, "UInt64")
RTTI_BASIC_TYPE(char, tkChar, Ordinal, "AnsiChar")
RTTI_BASIC_TYPE(char16_t, tkWChar, Ordinal, "Char")
RTTI_BASIC_TYPE(float, tkFloat, Float, "Single")
RTTI_BASIC_TYPE(double, tkFloat, Float, "Double")
RTTI_BASIC_TYPE(TDateTime, tkFloat, Float, "TDateTime")
RTTI_BASIC_TYPE(std::string, tkUString, String, "string")
RTTI_BASIC_TYPE(Variant, tkVariant, Variant, "Variant")
RTTI_BASIC_TYPE(TAlphaColor, tkInteger, Ordinal, "TAlphaColor")
#undef RTTI_BASIC_TYPE

template <>
struct TypeTraits<bool> {
  static constexpr TStorage storage = TStorage::Ordinal;
  static const TTypeInfo* Info();
};

// Covers scoped and unscoped enumerations alike. bool is not an enumeration to is_enum, so it
// needs its own specialisation above.
template <class E>
struct TypeTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr TStorage storage = TStorage::Ordinal;
  // The null pointer is only a tag that is never dereferenced: its type selects the overload and
  // makes the compiler search the namespace of E. RTTI_ENUM must therefore stand in that
  // namespace, or this call does not compile.
  static const TTypeInfo* Info() { return RttiEnumInfo(static_cast<E*>(nullptr)); }
};

template <class E>
struct TypeTraits<TSet<E>> {
  static constexpr TStorage storage = TStorage::Ordinal;
  static const TTypeInfo* Info() {
    // Asking for a set's descriptor first obtains the one of its element type, so E needs a
    // descriptor of its own.
    static const TTypeInfo* info = MakeSetType(TypeTraits<E>::Info());
    return info;
  }
};

template <class T>
struct TypeTraits<T*, std::enable_if_t<std::is_base_of_v<TObject, T>>> {
  static constexpr TStorage storage = TStorage::Object;
  // The result is the TypeInfo held inside the class descriptor, not a separate object. Calling
  // this enters T::StaticClass(), so publishing a property of type T* also brings the description
  // of T into being.
  static const TTypeInfo* Info() { return &T::StaticClass()->TypeInfo; }
};

template <class... A>
struct TypeTraits<TEvent<A...>> {
  static constexpr TStorage storage = TStorage::Method;
  static const TTypeInfo* Info() {
    // There is one static for each argument list. Every signature other than TNotifyEvent's is
    // named "TMethod", so the name does not tell two event types apart.
    static const TTypeInfo* info =
        MakeEventType(std::is_same_v<TEvent<A...>, TNotifyEvent> ? "TNotifyEvent" : "TMethod");
    return info;
  }
};

// Records: any other struct that declared itself with RTTI_RECORD. Read as no value.
template <class R>
struct TypeTraits<R, std::enable_if_t<std::is_class_v<R> &&
                                      std::is_pointer_v<decltype(RttiRecordInfo(static_cast<R*>(nullptr)))>>> {
  // With storage None no typed getter or setter of the accessor applies: GetValue answers with an
  // empty TValue, and SetValue raises through ThrowCannotSet.
  static constexpr TStorage storage = TStorage::None;
  static const TTypeInfo* Info() { return RttiRecordInfo(static_cast<R*>(nullptr)); }
};

// True when `type` is the descriptor of the C++ type T. Types are told apart by their
// descriptors, never by their names: a name can be declared twice, a descriptor is one.
template <class T>
bool IsTypeOf(const TTypeInfo& type) {
  return &type == TypeTraits<T>::Info();
}

// The function is inline so that the header can be included in many .cpp files that still share
// one static descriptor. The unnamed E* parameter is what TypeTraits uses to find it.
#define RTTI_ENUM(E, Unit, ...)                                                     \
  inline const ::rtl::TTypeInfo* RttiEnumInfo(E*) {                                 \
    static const ::rtl::TTypeInfo* info = ::rtl::MakeEnumType(#E, Unit, {__VA_ARGS__}); \
    return info;                                                                    \
  }

// The pointer return type matters: the record specialisation of TypeTraits applies only to classes
// for which a call to RttiRecordInfo compiles and yields a pointer.
#define RTTI_RECORD(R, Unit)                                                        \
  inline const ::rtl::TTypeInfo* RttiRecordInfo(R*) {                               \
    static const ::rtl::TTypeInfo* info = ::rtl::MakeRecordType(#R, Unit);          \
    return info;                                                                    \
  }

// ---- conversions between C++ values and the accessor's storage forms ----------------------

namespace detail {

// Being noreturn, these can end a branch of a function that must return a value, as in
// MethodAccessor::Get.
[[noreturn]] void ThrowNotReadable();
[[noreturn]] void ThrowNotWritable();

// The ordinal form is a signed 64-bit number for every type. A uint64_t above the signed maximum
// therefore appears negative: its largest value reads as -1, and FromOrd turns -1 back into the
// same bits. Sets are recognised by having Mask() and travel as their bit mask.
template <class T>
int64_t ToOrd(const T& v) {
  if constexpr (std::is_same_v<T, TAlphaColor>) {
    return static_cast<int64_t>(v.value);
  } else if constexpr (requires { v.Mask(); }) {
    return static_cast<int64_t>(v.Mask());
  } else {
    return static_cast<int64_t>(v);
  }
}

// The inverse of ToOrd; the two must treat each type alike or a value written through one would
// read back differently through the other.
template <class T>
T FromOrd(int64_t v) {
  if constexpr (std::is_same_v<T, TAlphaColor>) {
    return TAlphaColor{static_cast<uint32_t>(v)};
  } else if constexpr (std::is_same_v<T, bool>) {
    return v != 0;
  } else if constexpr (requires { T::FromMask(uint64_t{}); }) {
    return T::FromMask(static_cast<uint64_t>(v));
  } else {
    // There is no range check, so an integer that does not fit keeps its low bits: 300 written to
    // a uint8_t member is stored as 44.
    return static_cast<T>(v);
  }
}

template <class T>
double ToFloat(const T& v) {
  if constexpr (std::is_same_v<T, TDateTime>) {
    return v.value;
  } else {
    return static_cast<double>(v);
  }
}

template <class T>
T FromFloat(double v) {
  if constexpr (std::is_same_v<T, TDateTime>) {
    return TDateTime{v};
  } else {
    // A float member rounds to its own precision, so 0.1 written as a double reads back as about
    // 0.1000000015.
    return static_cast<T>(v);
  }
}

// Reads and writes a member of type T of class C through Get/Set, which the two concrete
// accessors below provide.
template <class Derived, class C, class T>
class TypedAccessor : public TMemberAccessor {
  // The storage form is fixed when the template is compiled. In each getter and setter below, if
  // constexpr keeps either the typed access or the call to the base class, so just the pair
  // matching T's storage touches the member and Get or Set need not convert to the other forms.
  static constexpr TStorage kStorage = TypeTraits<T>::storage;
  // Derived passes itself as the template argument, so this downcast is exact and Get and Set are
  // reached without a virtual call.
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  // The cast checks nothing at run time: the object must be a C or a descendant. It also adjusts
  // the address where C does not begin with its TObject part, which a reinterpret_cast would miss.
  static const C* cast(const TObject* o) { return static_cast<const C*>(o); }
  static C* cast(TObject* o) { return static_cast<C*>(o); }

 public:
  int64_t GetOrd(const TObject* o) const override {
    if constexpr (kStorage == TStorage::Ordinal) return ToOrd<T>(self().Get(cast(o)));
    else return TMemberAccessor::GetOrd(o);
  }
  void SetOrd(TObject* o, int64_t v) const override {
    if constexpr (kStorage == TStorage::Ordinal) self().Set(cast(o), FromOrd<T>(v));
    else TMemberAccessor::SetOrd(o, v);
  }
  double GetFloat(const TObject* o) const override {
    if constexpr (kStorage == TStorage::Float) return ToFloat<T>(self().Get(cast(o)));
    else return TMemberAccessor::GetFloat(o);
  }
  void SetFloat(TObject* o, double v) const override {
    if constexpr (kStorage == TStorage::Float) self().Set(cast(o), FromFloat<T>(v));
    else TMemberAccessor::SetFloat(o, v);
  }
  std::string GetStr(const TObject* o) const override {
    if constexpr (kStorage == TStorage::String) return self().Get(cast(o));
    else return TMemberAccessor::GetStr(o);
  }
  void SetStr(TObject* o, const std::string& v) const override {
    if constexpr (kStorage == TStorage::String) self().Set(cast(o), v);
    else TMemberAccessor::SetStr(o, v);
  }
  TObject* GetObj(const TObject* o) const override {
    if constexpr (kStorage == TStorage::Object) return self().Get(cast(o));
    else return TMemberAccessor::GetObj(o);
  }
  void SetObj(TObject* o, TObject* v) const override {
    if constexpr (kStorage == TStorage::Object) {
      using Pointee = std::remove_pointer_t<T>;
      // Null skips the class test and is stored as it is. Any other object must derive from
      // Pointee, because the static_cast that follows would accept a wrong class silently.
      // Execution gets past a failed test only if the base call returned, so that call has to
      // throw.
      if (v && !v->InheritsFrom(Pointee::StaticClass()))
        TMemberAccessor::SetObj(o, v);  // throws: wrong class
      self().Set(cast(o), static_cast<T>(v));
    } else {
      TMemberAccessor::SetObj(o, v);
    }
  }
  TMethod GetMethod(const TObject* o) const override {
    if constexpr (kStorage == TStorage::Method) return self().Get(cast(o)).AsMethod();
    else return TMemberAccessor::GetMethod(o);
  }
  void SetMethod(TObject* o, const TMethod& v) const override {
    if constexpr (kStorage == TStorage::Method) {
      // The method is converted into a local event first, so on a mismatch the object's own event
      // is left as it was.
      T e;
      if (!e.Assign(v)) TMemberAccessor::SetMethod(o, v);  // throws: signature mismatch
      self().Set(cast(o), e);
    } else {
      TMemberAccessor::SetMethod(o, v);
    }
  }
  Variant GetVariant(const TObject* o) const override {
    if constexpr (kStorage == TStorage::Variant) return self().Get(cast(o));
    else return TMemberAccessor::GetVariant(o);
  }
  void SetVariant(TObject* o, const Variant& v) const override {
    if constexpr (kStorage == TStorage::Variant) self().Set(cast(o), v);
    else TMemberAccessor::SetVariant(o, v);
  }
};

// D is the class that declares the member and C the class being described. They differ for an
// inherited member, and keeping D in the pointer's type lets a descendant publish a field of its
// base.
template <class C, class T, class D>
class FieldAccessor final : public TypedAccessor<FieldAccessor<C, T, D>, C, T> {
 public:
  using Member = T D::*;
  Member MemberPointer() const { return m_; }
  explicit FieldAccessor(T D::*m, bool writable) : m_(m), writable_(writable) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return writable_; }
  const T& Get(const C* o) const { return o->*m_; }
  void Set(C* o, const T& v) const {
    // The typed setters of TypedAccessor do not look at CanWrite, so this test is what stops a
    // write to a read-only member made directly through the accessor.
    if (!writable_) ThrowNotWritable();
    o->*m_ = v;
  }

 private:
  T D::*m_;
  bool writable_;
};

// Getter: any callable (const C*) -> T-convertible; setter: any callable (C*, const T&).
template <class C, class T, class G, class S>
class MethodAccessor final : public TypedAccessor<MethodAccessor<C, T, G, S>, C, T> {
 public:
  MethodAccessor(G g, S s) : g_(g), s_(s) {}
  // A missing getter or setter is shown by the type nullptr_t, not by a null value, so readability
  // is settled at compile time and a pointer of a member function type counts as present.
  bool CanRead() const override { return !std::is_same_v<G, std::nullptr_t>; }
  bool CanWrite() const override { return !std::is_same_v<S, std::nullptr_t>; }
  // The value is returned as a T, so a getter that returns a const reference has its result copied
  // here.
  T Get(const C* o) const {
    if constexpr (std::is_same_v<G, std::nullptr_t>) ThrowNotReadable();
    else return std::invoke(g_, o);
  }
  void Set(C* o, const T& v) const {
    if constexpr (std::is_same_v<S, std::nullptr_t>) ThrowNotWritable();
    else std::invoke(s_, o, v);
  }

 private:
  G g_;
  S s_;
};

[[noreturn]] void ThrowCannotSet(const TMemberInfo& m);

// The entry points of a member read through accessor A (one of the two above, both final,
// so each call here goes to A's code directly) for a value of type T.
template <class A, class T>
struct MemberCalls {
  static constexpr TStorage kStorage = TypeTraits<T>::storage;
  // The cast is right only because ClassBuilder::add stores an A in Access and takes the entry
  // points from MemberCalls of that same A. Changing one without the other would run the wrong
  // accessor's code.
  static const A& access(const TMemberInfo& m) { return static_cast<const A&>(*m.Access); }

  static int64_t GetOrd(const TMemberInfo& m, const TObject* o) { return access(m).GetOrd(o); }
  static void SetOrd(const TMemberInfo& m, TObject* o, int64_t v) { access(m).SetOrd(o, v); }

  // A data member of ordinal or float storage: straight to the member through the copy of
  // its pointer in the descriptor (the setters for writable members only).
  template <class P>
  static P member(const TMemberInfo& m) {
    // The descriptor keeps the member pointer as plain bytes, so it is copied out into a real P
    // before use. P must be the exact type whose bytes add() stored.
    P p;
    std::memcpy(&p, m.Member, sizeof p);
    return p;
  }
  // The member of the object, its place learnt on the way.
  template <class C>
  static const T& fieldOf(const TMemberInfo& m, const TObject* o) {
    const T& field = static_cast<const C*>(o)->*member<typename A::Member>(m);
    learnSlot(m, o, &field);
    return field;
  }
  template <class C>
  static T& fieldOf(const TMemberInfo& m, TObject* o) {
    // Dropping const is sound here because the object arrived as non-const; the const overload is
    // used only to share the address computation and the slot learning.
    return const_cast<T&>(fieldOf<C>(m, static_cast<const TObject*>(o)));
  }
  template <class C>
  static int64_t GetOrdField(const TMemberInfo& m, const TObject* o) { return ToOrd<T>(fieldOf<C>(m, o)); }
  template <class C>
  static void SetOrdField(const TMemberInfo& m, TObject* o, int64_t v) { fieldOf<C>(m, o) = FromOrd<T>(v); }
  template <class C>
  static double GetFloatField(const TMemberInfo& m, const TObject* o) { return ToFloat<T>(fieldOf<C>(m, o)); }
  template <class C>
  static void SetFloatField(const TMemberInfo& m, TObject* o, double v) { fieldOf<C>(m, o) = FromFloat<T>(v); }

  // The member's kind of slot: the types whose value is the stored one as it stands.
  static constexpr TFieldSlot kSlot = std::is_same_v<T, int32_t>   ? fsInt32
                                      : std::is_same_v<T, int64_t> ? fsInt64
                                      : std::is_same_v<T, double>  ? fsDouble
                                                                   : fsNone;
  // Records where the member lies from the object the call reached (writable members only:
  // a slot is read and written alike).
  static void learnSlot(const TMemberInfo& m, const TObject* o, const T* field) {
    // For other types nothing is recorded, since a plain load or store of 4 or 8 bytes would not
    // give their ordinal or float form.
    if constexpr (kSlot != fsNone) {
      if (!m.Writable) return;
      const auto distance = reinterpret_cast<const unsigned char*>(field) - reinterpret_cast<const unsigned char*>(o);
      // One number holds both facts: the byte distance in the upper bits and the slot kind in the
      // low kFieldSlotBits. A member 24 bytes into the object gives 24 * 2^kFieldSlotBits + kSlot.
      // Multiplying also holds for a negative distance. Relaxed order is enough because the number
      // is complete in itself and no other data is published with it.
      m.Slot.store(static_cast<int64_t>(distance) * (int64_t{1} << kFieldSlotBits) + kSlot, std::memory_order_relaxed);
    }
  }
  static double GetFloat(const TMemberInfo& m, const TObject* o) { return access(m).GetFloat(o); }
  static void SetFloat(const TMemberInfo& m, TObject* o, double v) { access(m).SetFloat(o, v); }

  static TValue GetValue(const TMemberInfo& m, const TObject* o) {
    const A& a = access(m);
    // Each value carries m.Type, the declared type of the member, so an enumeration or a set keeps
    // its own descriptor although it travels as a number.
    if constexpr (kStorage == TStorage::Ordinal) return TValue::Ordinal(m.Type, a.GetOrd(o));
    else if constexpr (kStorage == TStorage::Float) return TValue::Float(m.Type, a.GetFloat(o));
    else if constexpr (kStorage == TStorage::String) return TValue::String(m.Type, a.GetStr(o));
    else if constexpr (kStorage == TStorage::Object) return TValue::Object(m.Type, a.GetObj(o));
    else if constexpr (kStorage == TStorage::Method) return TValue::Method(m.Type, a.GetMethod(o));
    else if constexpr (kStorage == TStorage::Variant) return TValue::FromVariant(m.Type, a.GetVariant(o));
    else return TValue();
  }

  static void SetValue(const TMemberInfo& m, TObject* o, const TValue& v) {
    const A& a = access(m);
    if constexpr (kStorage == TStorage::Ordinal) {
      // A float value is cut toward zero, not rounded: 2.9 becomes 2 and -2.9 becomes -2.
      a.SetOrd(o, v.IsFloat() ? static_cast<int64_t>(v.AsFloat()) : v.AsOrdinal());
    } else if constexpr (kStorage == TStorage::Float) {
      a.SetFloat(o, v.AsFloat());
    } else if constexpr (kStorage == TStorage::String) {
      // A value of another kind is written as its text, so assigning a number to a string member
      // does not fail for its kind.
      if (v.IsString()) a.SetStr(o, v.AsString());
      else a.SetStr(o, v.ToString());
    } else if constexpr (kStorage == TStorage::Object) {
      a.SetObj(o, v.AsObject());
    } else if constexpr (kStorage == TStorage::Method) {
      // An empty value is passed on as a default TMethod, without asking it for a method it does
      // not hold.
      a.SetMethod(o, v.IsEmpty() ? TMethod{} : v.AsMethod());
    } else if constexpr (kStorage == TStorage::Variant) {
      a.SetVariant(o, v.AsVariant());
    } else {
      ThrowCannotSet(m);
    }
  }
};

// Only const getters without parameters have a specialisation; another getter form stops
// compilation. Value drops const and reference, so a getter returning const std::string& describes
// a property of type std::string.
template <class M>
struct MemberFunctionTraits;
template <class D, class R>
struct MemberFunctionTraits<R (D::*)() const> {
  using Class = D;
  using Value = std::remove_cvref_t<R>;
};
// noexcept is part of a function's type, so without this a noexcept getter would match nothing.
template <class D, class R>
struct MemberFunctionTraits<R (D::*)() const noexcept> : MemberFunctionTraits<R (D::*)() const> {};

}  // namespace detail

// ---- the builder -------------------------------------------------------------------------

template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(TClassInfo* info) : info_(info) {}

  // A data member as a property (published by default).
  template <class T, class D>
    requires(!std::is_function_v<T>)
  ClassBuilder& published(const char* name, T D::*member) {
    return property(name, member, TMemberVisibility::mvPublished);
  }
  // The constraint, here and on published above, keeps methods out: a member function pointer also
  // has the form T D::*, with T a function type, and would otherwise compete with the getter
  // overloads.
  template <class T, class D>
    requires(!std::is_function_v<T>)
  ClassBuilder& property(const char* name, T D::*member,
                         TMemberVisibility vis = TMemberVisibility::mvPublic,
                         bool writable = true) {
    static_assert(std::is_base_of_v<D, C>);
    return add<T>(info_->OwnProperties, name, vis,
                  std::make_unique<detail::FieldAccessor<C, T, D>>(member, writable));
  }
  // A read-only data member as a property.
  template <class T, class D>
  ClassBuilder& published_ro(const char* name, T D::*member) {
    return property(name, member, TMemberVisibility::mvPublished, false);
  }

  // A property through a getter member function and a setter (member function or nullptr).
  template <class G, class S = std::nullptr_t>
  ClassBuilder& published(const char* name, G getter, S setter = nullptr)
    requires std::is_member_function_pointer_v<G>
  {
    return property(name, getter, setter, TMemberVisibility::mvPublished);
  }
  template <class G, class S>
  ClassBuilder& property(const char* name, G getter, S setter, TMemberVisibility vis)
    requires std::is_member_function_pointer_v<G>
  {
    using T = typename detail::MemberFunctionTraits<G>::Value;
    // The property's type comes from the getter alone. The setter is called with a const T&, so
    // its parameter must accept that.
    return add<T>(info_->OwnProperties, name, vis,
                  std::make_unique<detail::MethodAccessor<C, T, G, S>>(getter, setter));
  }
  // A write-only property.
  template <class T, class S>
  ClassBuilder& published_wo(const char* name, S setter) {
    // T appears in no parameter and must be written out. Inside a describing lambda that takes
    // auto& c, this needs the form c.template published_wo<int>("Name", setter).
    return add<T>(info_->OwnProperties, name, TMemberVisibility::mvPublished,
                  std::make_unique<detail::MethodAccessor<C, T, std::nullptr_t, S>>(nullptr, setter));
  }

  // A field with its visibility (for object dumps).
  template <class T, class D>
  ClassBuilder& field(const char* name, T D::*member,
                      TMemberVisibility vis = TMemberVisibility::mvPrivate) {
    static_assert(std::is_base_of_v<D, C>);
    add<T>(info_->OwnFields, name, vis, std::make_unique<detail::FieldAccessor<C, T, D>>(member, true));
    last_ = nullptr;  // attributes belong to properties
    return *this;
  }

  // Attaches an attribute to the property declared last: .attribute(rtl::attr<TW>())
  ClassBuilder& attribute(std::type_index a) {
    // Before the first property, or right after a field, last_ is null and the attribute is
    // dropped without notice. method() leaves last_ alone, so an attribute written after a method
    // still goes to the property before it.
    if (last_) last_->Attributes.push_back(a);
    return *this;
  }

  // Matches non-const member functions that return void; the argument list A... becomes the
  // signature under which the method is filed.
  template <class D, class... A>
  ClassBuilder& method(const char* name, void (D::*m)(A...)) {
    static_assert(std::is_base_of_v<D, C>);
    auto info = std::make_unique<TMethodInfo>();
    info->Name = name;
    info->Code = TEvent<A...>::CodeOf(m);
    info->Signature = std::type_index(typeid(void(A...)));
    // Call<D> is stored under a neutral function pointer type and must be cast back to its real
    // type before it is called. Signature is kept beside it because the neutral type no longer
    // says which arguments are expected.
    info->Thunk = reinterpret_cast<void (*)()>(&TEvent<A...>::template Call<D>);
    info->Owner = info_;
    info_->OwnMethods.push_back(std::move(info));
    return *this;
  }

  // The lambda captures nothing, so it converts to the plain function pointer that Factory holds.
  // For an abstract class, or one without a default constructor, this still compiles but the
  // factory returns null.
  ClassBuilder& creatable() { return factory(TCreateWay::Plain, [] { return make(); }); }
  // The constructor must accept a null argument. This is compiled only for classes whose
  // description calls component(), so other classes need no such constructor.
  ClassBuilder& component() {
    return factory(TCreateWay::Component, []() -> TObject* { return new C(nullptr); });
  }
  ClassBuilder& collectionItem() {
    return factory(TCreateWay::CollectionItem, []() -> TObject* { return new C(nullptr); });
  }
  ClassBuilder& selfPersisting() { return factory(TCreateWay::SelfPersisting, [] { return make(); }); }
  ClassBuilder& factory(TCreateWay way, TObject* (*fn)()) {
    // The way and the function are set together, and a later call replaces both, so the last of
    // these declarations in a description counts.
    info_->CreateWay = way;
    info_->Factory = fn;
    return *this;
  }
  ClassBuilder& elementType(const TTypeInfo* element, const TTypeInfo* key = nullptr) {
    info_->ElementType = element;
    info_->KeyType = key;
    return *this;
  }

  // Fills `info` with what `describe` declares (see TClassInfo::Describe).
  template <class Fn>
  static void Describe(TClassInfo* info, Fn&& describe) {
    // describe is captured by reference, so the callback may be used only during this call. The
    // builder is local too: it writes into the descriptor as it goes and has nothing to finish at
    // the end.
    info->Describe([&](TClassInfo* i) {
      ClassBuilder b(i);
      describe(b);
    });
  }

 private:
  static TObject* make() {
    // The test is made at compile time because new C() would not compile for such a class, even if
    // it were never run.
    if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>) return new C();
    else return nullptr;
  }

  // Adds a member of type T read through accessor A, with its entry points chosen here:
  // straight to A for what the member allows, the checked forms (which raise) otherwise.
  template <class T, class A>
  ClassBuilder& add(std::vector<std::unique_ptr<TMemberInfo>>& list, const char* name,
                    TMemberVisibility vis, std::unique_ptr<A> access) {
    using Calls = detail::MemberCalls<A, T>;
    auto m = std::make_unique<TMemberInfo>();
    m->Name = name;
    m->Type = TypeTraits<T>::Info();
    m->Visibility = vis;
    m->Owner = info_;
    // CanRead and CanWrite are asked before the accessor is moved into the descriptor; after the
    // move, access is null.
    m->Readable = access->CanRead();
    m->Writable = access->CanWrite();
    m->Access = std::move(access);
    // Entry points not replaced here keep the defaults of TMemberInfo, so a write-only property
    // does not get the typed read functions.
    if (m->Readable) {
      m->Calls.GetOrd = &Calls::GetOrd;
      m->Calls.GetFloat = &Calls::GetFloat;
      m->Calls.GetValue = &Calls::GetValue;
    }
    if (m->Writable) {
      m->Calls.SetOrd = &Calls::SetOrd;
      m->Calls.SetFloat = &Calls::SetFloat;
      m->Calls.SetValue = &Calls::SetValue;
    }
    // FieldAccessor defines Member and MethodAccessor does not, so this picks out data members.
    // Properties with a getter or setter keep the accessor calls set above, since their methods
    // have to run.
    if constexpr (requires { typename A::Member; }) {
      constexpr TStorage storage = TypeTraits<T>::storage;
      // The size test guards the copy below. A member pointer too large for m->Member also keeps
      // the accessor calls, which give the same values by a longer way.
      if constexpr ((storage == TStorage::Ordinal || storage == TStorage::Float) &&
                    sizeof(typename A::Member) <= sizeof m->Member) {
        auto p = static_cast<const A&>(*m->Access).MemberPointer();
        std::memcpy(m->Member, &p, sizeof p);
        if constexpr (storage == TStorage::Ordinal) {
          m->Calls.GetOrd = &Calls::template GetOrdField<C>;
          // The direct setter bypasses FieldAccessor::Set and its test for read-only members, so
          // it is installed only when the member is writable.
          if (m->Writable) m->Calls.SetOrd = &Calls::template SetOrdField<C>;
        } else {
          m->Calls.GetFloat = &Calls::template GetFloatField<C>;
          if (m->Writable) m->Calls.SetFloat = &Calls::template SetFloatField<C>;
        }
      }
    }
    // The pointer stays valid when the list grows, because the vector moves the unique_ptr and not
    // the TMemberInfo it owns.
    last_ = m.get();
    list.push_back(std::move(m));
    return *this;
  }

  TClassInfo* info_;
  TMemberInfo* last_ = nullptr;
};

#define RTTI_CONCAT_(a, b) a##b
#define RTTI_CONCAT(a, b) RTTI_CONCAT_(a, b)

// Defines Cls::StaticClass() under the class's own name.
#define RTTI_CLASS(Cls, Base, Unit, ...) RTTI_CLASS_NAMED(Cls, #Cls, Base, Unit, __VA_ARGS__)

// Only the allocation is in the static's initialiser. The description runs after it, so a class
// with a property of its own type can enter StaticClass() again and find info set, where entering
// a static still being initialised is undefined. Base::StaticClass() is an argument of Alloc, so
// the ancestor comes first. The describing lambda is taken as __VA_ARGS__ because its commas would
// split it into several macro arguments. The constant at the end calls StaticClass() at start-up,
// so the class is described even if no code mentions it.
#define RTTI_CLASS_NAMED(Cls, Name, Base, Unit, ...)                                          \
  ::rtl::TClass Cls::StaticClass() {                                                          \
    static ::rtl::TClassInfo* info = ::rtl::TClassInfo::Alloc(Name, Unit, Base::StaticClass()); \
    ::rtl::ClassBuilder<Cls>::Describe(info, __VA_ARGS__);                                    \
    return info;                                                                              \
  }                                                                                           \
  [[maybe_unused]] static const ::rtl::TClass RTTI_CONCAT(rtti_registered_, __LINE__) =       \
      Cls::StaticClass();

}  // namespace rtl

#pragma GCC visibility pop
