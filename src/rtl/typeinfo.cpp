/*
 * Describes types and classes at run time: their names, kinds, enum values, properties, fields and
 * methods. A class descriptor comes from Alloc with a link to its parent, and queries walk that
 * chain upwards. Its property lists are built once, by merging its own members with the parent's
 * finished lists, and hash indexes by name are then made from them. Descriptors are allocated once
 * and not freed here, so plain pointers to them can be kept. Member accessors throw by default for
 * a kind of storage they don't support.
 */
#include "korvane/rtl/typeinfo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "korvane/rtl/object.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"
#include "korvane/rtl/value.h"

namespace rtl {
namespace {

// Indexed directly by the TTypeKind value, so the order must follow the enum and a new kind needs
// its name at the same position.
constexpr std::string_view kKindNames[] = {
    "tkUnknown", "tkInteger", "tkChar",      "tkEnumeration", "tkFloat",   "tkString",
    "tkSet",     "tkClass",   "tkMethod",    "tkWChar",       "tkLString", "tkWString",
    "tkVariant", "tkArray",   "tkRecord",    "tkInterface",   "tkInt64",   "tkDynArray",
    "tkUString", "tkClassRef", "tkPointer",  "tkProcedure",   "tkMRecord"};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Marked noreturn so that the accessor defaults below can call it without returning a value.
[[noreturn]] void wrongKind(const char* what) {
  throw EPropertyError(std::string("Invalid property type: ") + what);
}

}  // namespace

// Returns -1, 0 or 1 without regard to ASCII case, and a name that is a prefix of the other comes
// first. One byte above 127 in either name switches both to the branch that leaves such bytes
// unmasked.
int ComparePropertyNames(std::string_view a, std::string_view b) {
  auto high = [](std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
  };
  if (high(a) || high(b)) {
    // Outside ASCII: fold ASCII case and compare the bytes of the rest, which orders
    // UTF-8 text by code point.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
      unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
  } else {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      // Clearing bit 0x20 maps 'a' (0x61) onto 'A' (0x41). Digits move as well, '1' from 0x31 to
      // 0x11, but still come before letters.
      unsigned x = static_cast<unsigned char>(a[i]) & ~0x20u;
      unsigned y = static_cast<unsigned char>(b[i]) & ~0x20u;
      if (x != y) return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view TypeKindName(TTypeKind kind) {
  // The bound keeps kinds beyond the last name out of the table; they read as "tkUnknown".
  return kind <= tkMRecord ? kKindNames[kind] : kKindNames[0];
}

std::string TTypeInfo::QualifiedName() const {
  return UnitName.empty() ? Name : UnitName + "." + Name;
}

// Looks at the base type, so a type derived from bool counts as well. The bool descriptor itself
// passes because MakeEnumType makes it its own base.
bool TTypeInfo::IsBoolean() const {
  return Kind == tkEnumeration && BaseType && IsTypeOf<bool>(*BaseType);
}

// Takes the names from the base type if there is one. An ordinal without a name comes back as its
// number: for Boolean, 1 gives "True" and 5 gives "5".
std::string TTypeInfo::EnumName(int64_t ordinal) const {
  const TTypeInfo* names = BaseType ? BaseType : this;
  if (ordinal >= 0 && static_cast<size_t>(ordinal) < names->EnumNames.size())
    return names->EnumNames[static_cast<size_t>(ordinal)];
  return std::to_string(ordinal);
}

// Ignores ASCII case and returns -1 for an unknown name. It does not read back the plain numbers
// EnumName gives for unnamed ordinals.
int64_t TTypeInfo::EnumValue(std::string_view name) const {
  const TTypeInfo* names = BaseType ? BaseType : this;
  for (size_t i = 0; i < names->EnumNames.size(); ++i)
    if (SameText(names->EnumNames[i], name)) return static_cast<int64_t>(i);
  return -1;
}

// Tells which pair of accessor methods fits a type: Ordinal means GetOrd and SetOrd, and so on.
// Kinds without such a pair, records and arrays among them, give None.
TStorage StorageOf(const TTypeInfo& type) {
  switch (type.Kind) {
    case tkInteger: case tkChar: case tkEnumeration: case tkSet: case tkWChar: case tkInt64:
      return TStorage::Ordinal;
    case tkFloat:
      return TStorage::Float;
    case tkString: case tkLString: case tkWString: case tkUString:
      return TStorage::String;
    case tkClass:
      return TStorage::Object;
    case tkMethod:
      return TStorage::Method;
    case tkVariant:
      return TStorage::Variant;
    default:
      return TStorage::None;
  }
}

// The accessor's defaults: the member is not of that storage.
int64_t TMemberAccessor::GetOrd(const TObject*) const { wrongKind("ordinal"); }
void TMemberAccessor::SetOrd(TObject*, int64_t) const { wrongKind("ordinal"); }
double TMemberAccessor::GetFloat(const TObject*) const { wrongKind("float"); }
void TMemberAccessor::SetFloat(TObject*, double) const { wrongKind("float"); }
std::string TMemberAccessor::GetStr(const TObject*) const { wrongKind("string"); }
void TMemberAccessor::SetStr(TObject*, const std::string&) const { wrongKind("string"); }
TObject* TMemberAccessor::GetObj(const TObject*) const { wrongKind("class"); }
void TMemberAccessor::SetObj(TObject*, TObject*) const { wrongKind("class"); }
TMethod TMemberAccessor::GetMethod(const TObject*) const { wrongKind("method"); }
void TMemberAccessor::SetMethod(TObject*, const TMethod&) const { wrongKind("method"); }
Variant TMemberAccessor::GetVariant(const TObject*) const { wrongKind("variant"); }
void TMemberAccessor::SetVariant(TObject*, const Variant&) const { wrongKind("variant"); }

namespace detail {
void ThrowNotReadable() { throw EPropertyError("Property is write-only"); }
void ThrowNotWritable() { throw EPropertyError("Property is read-only"); }
}  // namespace detail

const std::string& TMemberInfo::TypeName() const {
  // The result is a reference, so a member without a type needs an empty string that outlives the
  // call.
  static const std::string empty;
  return Type ? Type->Name : empty;
}

std::string TMemberInfo::QualifiedTypeName() const { return Type ? Type->QualifiedName() : ""; }

// Matches the exact attribute type; one derived from attr is not found.
bool TMemberInfo::HasAttribute(std::type_index attr) const {
  return std::find(Attributes.begin(), Attributes.end(), attr) != Attributes.end();
}

bool TMethod::HasCode() const {
  return std::any_of(Code.begin(), Code.end(), [](unsigned char b) { return b != 0; });
}

std::string TClassInfo::QualifiedName() const {
  return UnitName.empty() ? Name : UnitName + "." + Name;
}

// A class counts as inheriting from itself, and a null argument gives false.
bool TClassInfo::InheritsFrom(TClass other) const {
  for (TClass c = this; c; c = c->Parent)
    if (c == other) return true;
  return false;
}

// ---- the name index --------------------------------------------------------------------

namespace {

uint64_t load64(const char* p) {
  uint64_t w;
  // Copied with memcpy because p need not be aligned; eight bytes must be readable there.
  std::memcpy(&w, p, 8);
  return w;
}

uint64_t mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  // A multiplication carries changes only towards the higher bits, so the shift brings some of
  // them back down.
  return h ^ (h >> 29);
}

}  // namespace

namespace detail {

// Hashes eight folded bytes at a time, starting from the length. A 20-byte name is taken as 8, 8
// and a tail of 4. The first load is unconditional, so the name must have at least 8 bytes.
uint64_t FoldedHashLong(std::string_view name) {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = mix(n, FoldWord(load64(p)));
  for (p += 8, n -= 8; n > 8; p += 8, n -= 8) h = mix(h, FoldWord(load64(p)));
  return mix(h, FoldWord(LoadHead(p, n)));
}

// Folds only the name, so the other string must already be folded. Both must have the same length,
// which is not checked here.
bool EqualsFolded(std::string_view name, const std::string& folded) {
  const char* p = name.data();
  const char* q = folded.data();
  size_t n = name.size();
  for (; n > 8; p += 8, q += 8, n -= 8)
    if (FoldWord(load64(p)) != load64(q)) return false;
  return FoldWord(LoadHead(p, n)) == LoadHead(q, n);
}

}  // namespace detail

// The table size is a power of two and at least twice the number of properties: 5 properties take
// 16 slots. This lets a mask replace the modulo and leaves free slots, so each probe comes to an
// end.
void TPropertyNameIndex::Build(const std::vector<const TMemberInfo*>& props) {
  size_t size = 4;
  while (size < props.size() * 2) size *= 2;
  slots_.assign(size, Slot{});
  folded_.assign(size, std::string());
  mask_ = size - 1;
  for (const TMemberInfo* p : props) {
    if (Find(p->Name)) continue;  // a name the lists hold twice: the first one wins
    uint64_t h = detail::FoldedHash(p->Name);
    // The upper half of the hash picks the first slot, and collisions move on to the next one,
    // wrapping at the end. A lookup has to follow the same path.
    size_t i = h >> 32 & mask_;
    while (slots_[i].Prop) i = (i + 1) & mask_;
    slots_[i] = Slot{h, p->Name.size(), p};
    folded_[i] = LowerCase(p->Name);
  }
}

// Searches the class before its parents, so a method declared again in a subclass is found first.
// Letter case is ignored.
const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  for (TClass c = this; c; c = c->Parent)
    for (const auto& m : c->OwnMethods)
      if (SameText(m->Name, name)) return m.get();
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethodByCode(const TMethodCode& code) const {
  for (TClass c = this; c; c = c->Parent)
    for (const auto& m : c->OwnMethods)
      if (m->Code == code) return m.get();
  return nullptr;
}

// Gives null for a class without a factory, so callers must check the result.
TObject* TClassInfo::CreateInstance() const { return Factory ? Factory() : nullptr; }

TClassInfo* TClassInfo::Alloc(std::string name, const char* unit, TClass parent) {
  auto* info = new TClassInfo;  // lives as long as the process
  info->Name = std::move(name);
  info->UnitName = unit;
  info->Parent = parent;
  if (parent) {
    // Copied once, so the parent must have its element and key types set before a subclass is
    // allocated.
    info->ElementType = parent->ElementType;
    info->KeyType = parent->KeyType;
  }
  info->TypeInfo.Kind = tkClass;
  info->TypeInfo.Name = info->Name;
  info->TypeInfo.UnitName = info->UnitName;
  info->TypeInfo.ClassType = info;
  return info;
}

std::recursive_mutex& TClassInfo::BuildMutex() {
  // Never destroyed, so it can still be locked while static objects are torn down at exit. It is
  // recursive because a thread may lock it again while holding it.
  static auto* m = new std::recursive_mutex;
  return *m;
}

void TClassInfo::Registered() { RegisterClass(this); }

// Builds the lists on first use, and call_once makes other threads wait until they are complete. A
// name already in a list hides later ones, ignoring case, so an own "Count" replaces the parent's
// "count".
const TClassInfo::Lists& TClassInfo::buildLists() const {
  std::call_once(listsOnce_, [this] {
    auto hidden = [](const std::vector<const TPropInfo*>& list, const std::string& name) {
      return std::any_of(list.begin(), list.end(),
                         [&](const TPropInfo* p) { return SameText(p->Name, name); });
    };
    for (const auto& p : OwnProperties) {
      if (p->Visibility == TMemberVisibility::mvPublished && !hidden(lists_.published, p->Name))
        lists_.published.push_back(p.get());
      if (p->Visibility >= TMemberVisibility::mvPublic && !hidden(lists_.pub, p->Name))
        lists_.pub.push_back(p.get());
    }
    for (const auto& f : OwnFields) lists_.fields.push_back(f.get());
    // The parent's lists come after the class's own members, which is what lets a redeclared
    // property win. They already include the grandparents. Fields are appended without a check for
    // hidden names.
    if (Parent) {
      for (const TPropInfo* p : Parent->Properties())
        if (!hidden(lists_.published, p->Name)) lists_.published.push_back(p);
      for (const TPropInfo* p : Parent->PublicProperties())
        if (!hidden(lists_.pub, p->Name)) lists_.pub.push_back(p);
      lists_.fields.insert(lists_.fields.end(), Parent->Fields().begin(), Parent->Fields().end());
    }
    // A sorted copy of the pointers, so the published list itself keeps its own order.
    lists_.sorted = lists_.published;
    std::stable_sort(lists_.sorted.begin(), lists_.sorted.end(), [](const TPropInfo* a, const TPropInfo* b) {
      return ComparePropertyNames(a->Name, b->Name) < 0;
    });
    lists_.publishedIndex.Build(lists_.published);
    lists_.pubIndex.Build(lists_.pub);
    // Set last, with release order, so that a thread which reads true with acquire order also sees
    // the finished lists.
    listsReady_.store(true, std::memory_order_release);
  });
  return lists_;
}

// ---- type descriptors of C++ types -------------------------------------------------------

const TTypeInfo* MakeBasicType(TTypeKind kind, const char* name, const char* unit) {
  auto* t = new TTypeInfo;  // lives as long as the process
  t->Kind = kind;
  t->Name = name;
  t->UnitName = unit;
  return t;
}

// The names must be given in ordinal order without gaps, because the position in the list is the
// value.
const TTypeInfo* MakeEnumType(const char* name, const char* unit,
                              std::initializer_list<const char*> names) {
  auto* t = new TTypeInfo;
  t->Kind = tkEnumeration;
  t->Name = name;
  t->UnitName = unit;
  // Being its own base lets code that looks names up through BaseType treat this type and types
  // based on it alike.
  t->BaseType = t;
  for (const char* n : names) t->EnumNames.emplace_back(n);
  return t;
}

// Takes name and unit from the element type, which must not be null and must outlive the set type.
// For Boolean the name is "set of Boolean".
const TTypeInfo* MakeSetType(const TTypeInfo* element) {
  auto* t = new TTypeInfo;
  t->Kind = tkSet;
  t->Name = "set of " + element->Name;
  t->UnitName = element->UnitName;
  t->ElementType = element;
  return t;
}

const TTypeInfo* MakeRecordType(const char* name, const char* unit) {
  auto* t = new TTypeInfo;
  t->Kind = tkRecord;
  t->Name = name;
  t->UnitName = unit;
  return t;
}

const TTypeInfo* MakeEventType(const char* name) {
  auto* t = new TTypeInfo;
  t->Kind = tkMethod;
  t->Name = name;
  t->UnitName = "System.Classes";
  return t;
}

const TTypeInfo* TypeTraits<bool>::Info() {
  // Created on the first call and shared afterwards, so its address identifies the type. False is
  // ordinal 0 and True is 1.
  static const TTypeInfo* info = MakeEnumType("Boolean", "System", {"False", "True"});
  return info;
}

// TObject's own descriptor: the root, with no properties.
TClass TObject::StaticClass() {
  // The null parent is where walks up the class chain stop.
  static TClassInfo* info = TClassInfo::Alloc("TObject", "System", nullptr);
  info->Describe([](TClassInfo*) {});
  return info;
}

}  // namespace rtl
