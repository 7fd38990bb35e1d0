#pragma once
// Run-time type information: what a class, a type, a property, a field and a published
// method look like at run time. Descriptors are built once per class by the builder in
// rtl/rtti.h and live until the process ends; everything here is read-only after that.
//
// Ownership: descriptors are owned by the run time. Threading: read-only after start-up, safe
// on any thread. Failure: reading or setting a property through the wrong kind throws
// EPropertyError.
#include <array>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TObject;
class TValue;
class Variant;
struct TClassInfo;
struct TMethod;
using TClass = const TClassInfo*;

// The kinds a property's type can have, in their traditional order.
enum TTypeKind : uint8_t {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
  tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64,
  tkDynArray, tkUString, tkClassRef, tkPointer, tkProcedure, tkMRecord
};

std::string_view TypeKindName(TTypeKind kind);

// Property name order: characters compared after clearing bit 5 (0x20), so ASCII letters
// compare without regard to case, digits sort before letters and "_" after them; when one
// name is a prefix of the other the shorter comes first. Names with characters above 127
// compare case-insensitively code point by code point.
int ComparePropertyNames(std::string_view a, std::string_view b);

enum class TMemberVisibility : uint8_t { mvPrivate = 0, mvProtected = 1, mvPublic = 2, mvPublished = 3 };

// Describes one type: its kind, names and the details its kind has.
struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;      // as declared: "Integer", "TDateTime", "TObjectList<x.ws.shared.twsMessage>"
  std::string UnitName;  // "System", "x.ws.shared"
  const TTypeInfo* BaseType = nullptr;     // enumerations: the base type (Boolean's is itself)
  std::vector<std::string> EnumNames;      // enumerations: value names, lowest first
  const TTypeInfo* ElementType = nullptr;  // sets: the element enumeration
  TClass ClassType = nullptr;              // classes: the class

  std::string QualifiedName() const;
  bool IsBoolean() const;
  // Name of one enumeration value; the number itself when out of range.
  std::string EnumName(int64_t ordinal) const;
  // Ordinal of a value name (case-insensitive), or -1.
  int64_t EnumValue(std::string_view name) const;
};

// How a value of a property is stored inside TValue and the fast accessors.
enum class TStorage : uint8_t { None, Ordinal, Float, String, Object, Method, Variant };
TStorage StorageOf(const TTypeInfo& type);

// Reads and writes one member of an object; made by the builder for a data member or a
// getter/setter pair. The typed calls do not allocate (texts aside).
class TMemberAccessor {
 public:
  virtual ~TMemberAccessor() = default;
  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual int64_t GetOrd(const TObject* obj) const;
  virtual void SetOrd(TObject* obj, int64_t v) const;
  virtual double GetFloat(const TObject* obj) const;
  virtual void SetFloat(TObject* obj, double v) const;
  virtual std::string GetStr(const TObject* obj) const;
  virtual void SetStr(TObject* obj, const std::string& v) const;
  virtual TObject* GetObj(const TObject* obj) const;
  virtual void SetObj(TObject* obj, TObject* v) const;
  virtual TMethod GetMethod(const TObject* obj) const;
  virtual void SetMethod(TObject* obj, const TMethod& v) const;
  virtual Variant GetVariant(const TObject* obj) const;
  virtual void SetVariant(TObject* obj, const Variant& v) const;
};

struct TMemberInfo;

namespace detail {
// The checked forms: ask the member whether it can be read or written, then go through the
// accessor by storage. What a member that the builder did not describe uses.
int64_t CheckedGetOrd(const TMemberInfo& m, const TObject* obj);
void CheckedSetOrd(const TMemberInfo& m, TObject* obj, int64_t v);
double CheckedGetFloat(const TMemberInfo& m, const TObject* obj);
void CheckedSetFloat(const TMemberInfo& m, TObject* obj, double v);
TValue CheckedGetValue(const TMemberInfo& m, const TObject* obj);
void CheckedSetValue(const TMemberInfo& m, TObject* obj, const TValue& v);
}  // namespace detail

// The entry points of one member, chosen when its class is described: each goes straight
// to the accessor's code for the member's type (reads of a write-only member and writes of a
// read-only one keep the checked forms, which raise). No call decides on the kind again.
struct TMemberCalls {
  int64_t (*GetOrd)(const TMemberInfo&, const TObject*) = &detail::CheckedGetOrd;
  void (*SetOrd)(const TMemberInfo&, TObject*, int64_t) = &detail::CheckedSetOrd;
  double (*GetFloat)(const TMemberInfo&, const TObject*) = &detail::CheckedGetFloat;
  void (*SetFloat)(const TMemberInfo&, TObject*, double) = &detail::CheckedSetFloat;
  TValue (*GetValue)(const TMemberInfo&, const TObject*) = &detail::CheckedGetValue;
  void (*SetValue)(const TMemberInfo&, TObject*, const TValue&) = &detail::CheckedSetValue;
};

// What a learnt TMemberInfo::Slot holds (its low four bits).
enum TFieldSlot : int64_t { fsNone = 0, fsInt32 = 1, fsInt64 = 2, fsDouble = 3 };
constexpr int64_t kFieldSlotBits = 4;

// A property (published or public) or a field. Both read through an accessor.
struct TMemberInfo {
  std::string Name;
  const TTypeInfo* Type = nullptr;
  TMemberVisibility Visibility = TMemberVisibility::mvPublished;
  TClass Owner = nullptr;
  std::unique_ptr<TMemberAccessor> Access;
  std::vector<std::type_index> Attributes;
  bool Readable = false;  // copies of Access's answers, asked on every access
  bool Writable = false;
  TMemberCalls Calls;     // set with Access by the builder
  // The builder's copy of a data member's pointer, read by Calls without going through
  // Access.
  alignas(8) unsigned char Member[8] = {};
  // Where a writable data member of type int32_t, int64_t or double lies: its distance from
  // the object's TObject base times 16, plus its TFieldSlot. The distance is the same for
  // every object of the class, so the field calls learn it from the first object they reach
  // and the inline calls of rtl/value.h then read and write the member without a call.
  // 0 until learnt, and for every other member.
  mutable std::atomic<int64_t> Slot{0};

  TTypeKind Kind() const { return Type ? Type->Kind : tkUnknown; }
  const std::string& TypeName() const;
  std::string QualifiedTypeName() const;
  bool IsReadable() const { return Readable; }
  bool IsWritable() const { return Writable; }
  template <class A>
  bool HasAttribute() const { return HasAttribute(std::type_index(typeid(A))); }
  bool HasAttribute(std::type_index attr) const;
};
using TPropInfo = TMemberInfo;
using TFieldInfo = TMemberInfo;

// Bytes of a pointer to a member function: the identity of a published method's code.
using TMethodCode = std::array<unsigned char, 16>;

// A method published by a class, findable by name and bindable to an event property.
struct TMethodInfo {
  std::string Name;
  TMethodCode Code{};
  std::type_index Signature = std::type_index(typeid(void));
  void (*Thunk)() = nullptr;  // TEvent<A...>::Thunk, type-erased
  TClass Owner = nullptr;
};

// A bound method reference: the object, the code, and (when bound by name) the method.
struct TMethod {
  TObject* Data = nullptr;
  TMethodCode Code{};
  const TMethodInfo* Info = nullptr;
  bool HasCode() const;
};

// How the class registry makes an instance of a class.
enum class TCreateWay : uint8_t {
  None,            // not creatable by name
  Plain,           // default-constructed, members zero-initialised
  Component,       // owner constructor with no owner
  CollectionItem,  // constructor with no collection
  SelfPersisting   // parameterless virtual constructor of the self-persisting base
};

namespace detail {
// The name index's hash, inline so that a lookup of a name known when compiling costs no
// hashing at run time. Bytes 'A'..'Z' are folded to 'a'..'z', eight at a time.
inline uint64_t FoldWord(uint64_t w) {
  constexpr uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  uint64_t low7 = w & ~k80;
  uint64_t atLeastA = low7 + (0x80 - 'A') * k01;    // top bit set where byte >= 'A'
  uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * k01;  // top bit set where byte > 'Z'
  uint64_t upper = atLeastA & ~aboveZ & ~w & k80;   // and the byte itself below 0x80
  return w | (upper >> 2);
}
// The first min(n, 8) bytes of p in the low end of a word, zeros above, reading no byte
// past p + n.
inline uint64_t LoadHead(const char* p, size_t n) {
  auto load32 = [](const char* q) {
    uint32_t w;
    __builtin_memcpy(&w, q, 4);
    return uint64_t{w};
  };
  if (n >= 8) {
    uint64_t w;
    __builtin_memcpy(&w, p, 8);
    return w;
  }
  if (n >= 4) return load32(p) | (load32(p + n - 4) << (8 * (n - 4)));
  if (n == 0) return 0;
  auto byte = [](char c) { return uint64_t{static_cast<unsigned char>(c)}; };
  return byte(p[0]) | (byte(p[n / 2]) << (8 * (n / 2))) | (byte(p[n - 1]) << (8 * (n - 1)));
}
// Names longer than 8 bytes: every word mixed in.
uint64_t FoldedHashLong(std::string_view name);
// Hash of the folded name. Up to 8 bytes it is one multiplication of the folded bytes by an
// odd number, which maps different words to different hashes: an equal hash and an equal
// size then mean an equal name, with no compare of the texts.
inline uint64_t FoldedHash(std::string_view name) {
  if (name.size() > 8) return FoldedHashLong(name);
  return FoldWord(LoadHead(name.data(), name.size())) * 0x9E3779B97F4A7C15ull;
}
// Whether `name` folded equals `folded` (same size, longer than 8 bytes).
bool EqualsFolded(std::string_view name, const std::string& folded);
}  // namespace detail

// A class's properties by name, ASCII case ignored: an open-addressed table of the names
// folded to lower case, probed with a hash of the folded name. Built once with the lists;
// a lookup is inline (see detail::FoldedHash) and compares texts only for names longer
// than 8 bytes.
class TPropertyNameIndex {
 public:
  void Build(const std::vector<const TMemberInfo*>& props);
  const TMemberInfo* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const uint64_t h = detail::FoldedHash(name);
    for (uint64_t i = h >> 32 & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.Prop) return nullptr;
      if (s.Hash == h && s.Size == name.size() && (name.size() <= 8 || detail::EqualsFolded(name, folded_[i])))
        return s.Prop;
    }
  }

 private:
  struct Slot {
    uint64_t Hash = 0;  // of the folded name; for up to 8 bytes it is the name itself
    size_t Size = 0;
    const TMemberInfo* Prop = nullptr;  // nullptr: an empty slot
  };
  std::vector<Slot> slots_;
  std::vector<std::string> folded_;  // per slot; compared only for names longer than 8 bytes
  uint64_t mask_ = 0;
};

struct TClassInfo {
  std::string Name;
  std::string UnitName;
  TClass Parent = nullptr;
  TTypeInfo TypeInfo;  // the class as a type (tkClass)
  std::vector<std::unique_ptr<TPropInfo>> OwnProperties;  // declaration order
  std::vector<std::unique_ptr<TFieldInfo>> OwnFields;     // declaration order
  std::vector<std::unique_ptr<TMethodInfo>> OwnMethods;   // published methods
  TCreateWay CreateWay = TCreateWay::None;
  TObject* (*Factory)() = nullptr;
  // Generic containers: the element (value) type and, for dictionaries, the key type.
  const TTypeInfo* ElementType = nullptr;
  const TTypeInfo* KeyType = nullptr;

  std::string QualifiedName() const;
  bool InheritsFrom(TClass other) const;
  // Own and inherited properties, nearest class first, each class in declaration order;
  // a name redeclared lower down hides the ancestor's.
  const std::vector<const TPropInfo*>& Properties() const { return lists().published; }
  // The published ones sorted by ComparePropertyNames (the order objects are written in).
  const std::vector<const TPropInfo*>& SortedProperties() const { return lists().sorted; }
  // Published and public ones.
  const std::vector<const TPropInfo*>& PublicProperties() const { return lists().pub; }
  // Own and inherited fields, nearest class first.
  const std::vector<const TFieldInfo*>& Fields() const { return lists().fields; }
  // Published or public property by name, ASCII case ignored (exact when caseSensitive).
  const TPropInfo* FindProperty(std::string_view name, bool caseSensitive = false,
                                bool includePublic = true) const {
    const Lists& l = lists();
    // The lists hold no two names that differ only in case: the one found is the only
    // candidate for an exact match too.
    const TPropInfo* p = (includePublic ? l.pubIndex : l.publishedIndex).Find(name);
    if (p && caseSensitive && p->Name != name) return nullptr;
    return p;
  }
  const TMethodInfo* FindMethod(std::string_view name) const;
  const TMethodInfo* FindMethodByCode(const TMethodCode& code) const;
  bool IsCreatable() const { return Factory != nullptr; }
  TObject* CreateInstance() const;

  // Descriptors are made in two steps so that classes may refer to each other (or to
  // themselves) in their properties: Alloc gives the named descriptor at once, Describe
  // fills it once; a reentrant Describe on the building thread returns at once.
  static TClassInfo* Alloc(std::string name, const char* unit, TClass parent);
  template <class Fn>
  void Describe(Fn&& fill) {
    if (state_.load(std::memory_order_acquire) == kReady) return;
    DescribeSlow(std::forward<Fn>(fill));
  }

 private:
  struct Lists {
    std::vector<const TPropInfo*> published;
    std::vector<const TPropInfo*> sorted;
    std::vector<const TPropInfo*> pub;
    std::vector<const TFieldInfo*> fields;
    TPropertyNameIndex publishedIndex;
    TPropertyNameIndex pubIndex;
  };
  const Lists& lists() const {
    if (listsReady_.load(std::memory_order_acquire)) return lists_;
    return buildLists();
  }
  const Lists& buildLists() const;
  template <class Fn>
  void DescribeSlow(Fn&& fill) {
    std::unique_lock lock(BuildMutex());
    if (state_.load(std::memory_order_relaxed) != kNone) return;  // ready, or being built below us
    state_.store(kBuilding, std::memory_order_relaxed);
    fill(this);
    Registered();
    state_.store(kReady, std::memory_order_release);
  }
  static std::recursive_mutex& BuildMutex();
  void Registered();

  static constexpr int kNone = 0, kBuilding = 1, kReady = 2;
  std::atomic<int> state_{kNone};
  mutable std::once_flag listsOnce_;
  mutable std::atomic<bool> listsReady_{false};
  mutable Lists lists_;
};

}  // namespace rtl

#pragma GCC visibility pop
