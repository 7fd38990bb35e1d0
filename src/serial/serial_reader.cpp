#include "serial_reader.h"

#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/property_values.h"
#include "korvane/rtl/property_walk.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/utf.h"
#include "korvane/rtl/value.h"
#include "korvane/serial/json_serializer.h"

namespace serial {

namespace {

// One step of the reader's path for as long as it lives: ".name" (no dot at the start) or
// "[i]". The path is one buffer grown and cut back, so a step costs its own length and not
// that of the whole path, however long the names above it are.
class TPathStep {
 public:
  // The old length is taken in the initialiser, before anything is appended. With "a" in the path,
  // the name "b" makes it "a.b", and the destructor cuts it back to "a".
  TPathStep(std::string& path, const std::string& name) : path_(path), size_(path.size()) {
    if (!path.empty()) path += '.';
    path += name;
  }
  TPathStep(std::string& path, size_t index) : path_(path), size_(path.size()) {
    path += '[';
    path += std::to_string(index);
    path += ']';
  }
  // Runs during unwinding too, so a failure deep in the document leaves the path balanced. The
  // message has its own copy of the text by then.
  ~TPathStep() { path_.resize(size_); }
  TPathStep(const TPathStep&) = delete;
  TPathStep& operator=(const TPathStep&) = delete;

 private:
  std::string& path_;
  size_t size_;
};

// Both ends belong to the range.
struct TRange {
  int64_t lo;
  int64_t hi;
};

// T's limits must fit int64_t. The maximum of uint64_t would turn into -1 in the cast, so the
// overload below maps that type to int64_t.
template <class T>
TRange rangeOf() {
  return {static_cast<int64_t>(std::numeric_limits<T>::min()), static_cast<int64_t>(std::numeric_limits<T>::max())};
}

// Ranges of the integer types by their descriptors; unknown ones are 32-bit. UInt64 has
// Int64's: its values travel as int64_t and are checked apart.
TRange rangeOf(const rtl::TTypeInfo& t) {
  using rtl::IsTypeOf;
  if (IsTypeOf<int8_t>(t)) return rangeOf<int8_t>();
  if (IsTypeOf<uint8_t>(t)) return rangeOf<uint8_t>();
  if (IsTypeOf<int16_t>(t)) return rangeOf<int16_t>();
  if (IsTypeOf<uint16_t>(t)) return rangeOf<uint16_t>();
  if (IsTypeOf<uint32_t>(t) || IsTypeOf<rtl::TAlphaColor>(t)) return rangeOf<uint32_t>();
  if (IsTypeOf<int64_t>(t) || IsTypeOf<uint64_t>(t)) return rangeOf<int64_t>();
  return rangeOf<int32_t>();
}

// The UTF-16 unit of a one-character text, or -1 (a character beyond the basic plane does
// not fit a character property).
int64_t singleCodePoint(const std::string& s) {
  // Text that is not exactly one character has no code point here and gives -1 as well, which the
  // caller reports as an error.
  const std::optional<char32_t> cp = rtl::SingleCodePoint(s);
  return cp && *cp <= 0xFFFF ? static_cast<int64_t>(*cp) : -1;
}

// A checked value: given to be stored on the applying run, none on the checking run.
template <class T>
std::optional<T> givenWhenApplying(bool apply, T v) {
  return apply ? std::optional<T>(std::move(v)) : std::nullopt;
}

// A checked string: copied out only on the applying run.
std::optional<std::string> textWhenApplying(bool apply, const TJson& j) {
  if (!apply) return std::nullopt;
  return j.get<std::string>();
}

}  // namespace

TSerialReader::TSerialReader(tSerializeroptions& options, rtl::TMemberVisibility level)
    : log_(options), level_(level) {}

void TSerialReader::Read(const TJson& j, rtl::TObject* obj) {
  path_.clear();
  // The first pass sets no property, and its errors leave the object as it was. An exception from
  // a property setter in the second pass comes too late for that: the members set before it keep
  // their new values.
  object(j, obj, 0, false);
  object(j, obj, 0, true);
}

// Callers count on this not returning. In scalarProperty, for example, a branch that fails leaves
// its value unset.
void TSerialReader::fail(const std::string& message) {
  log_.Error(message);
  throw ESerialError(message);
}

void TSerialReader::wrongType(const char* expected, const TJson& found) {
  // The path is empty at the top of the document, which gives "The text: an object expected, found
  // array".
  fail((path_.empty() ? std::string("The text") : path_) + ": " + expected + " expected, found " +
       found.type_name());
}

void TSerialReader::wrongElement(size_t index, const char* expected, const TJson& found) {
  // The index is added only once an element has failed, so checking a long array builds no path
  // text.
  TPathStep step(path_, index);
  wrongType(expected, found);
}

void TSerialReader::tooDeep() {
  fail(path_ + ": nested deeper than " + std::to_string(TJsonSerializer::kMaxDepth) + " levels");
}

// The members of a document object, each read into the property of its name.
struct TSerialReader::TMembers {
  static constexpr int kMaxDepth = TJsonSerializer::kMaxDepth;
  TSerialReader& r;
  const TJson& j;
  bool apply;
  TJson::const_iterator member = j.cbegin();
  bool started = false;

  bool NextMember() {
    if (started) ++member;
    started = true;
    return member != j.cend();
  }
  const rtl::TPropInfo* Find(rtl::TObject* obj) const {
    return obj->ClassType()->FindProperty(member.key(), false, r.level_ == rtl::TMemberVisibility::mvPublic);
  }
  void Unknown() {
    if (!apply) return;
    TPathStep step(r.path_, member.key());
    r.log_.Info("Unknown member", r.path_);
  }
  static bool Select(const rtl::TObject*, const rtl::TPropInfo& p) {
    const rtl::TTypeKind kind = p.Kind();
    return kind != rtl::tkMethod && kind != rtl::tkInterface && kind != rtl::tkProcedure;
  }
  void Member(rtl::TObject* obj, const rtl::TPropInfo& p, int depth) {
    TPathStep step(r.path_, member.key());
    if (p.Kind() == rtl::tkClass) r.classProperty(member.value(), obj, p, depth, apply);
    else if (p.IsWritable()) r.scalarProperty(member.value(), obj, p, depth, apply);
    // read-only values are written for information and ignored here
  }
  [[noreturn]] void TooDeep() { r.tooDeep(); }
};

void TSerialReader::object(const TJson& j, rtl::TObject* obj, int depth, bool apply) {
  if (depth > TJsonSerializer::kMaxDepth) tooDeep();  // containers too, before their elements
  if (dynamic_cast<rtl::TStrings*>(obj)) return strings(j, obj, apply);
  if (dynamic_cast<rtl::IGenericList*>(obj)) return list(j, obj, depth, apply);
  if (dynamic_cast<rtl::IGenericDictionary*>(obj)) return dictionary(j, obj, depth, apply);
  if (!j.is_object()) wrongType("an object", j);
  TMembers members{*this, j, apply};
  rtl::ReadObjectMembers(obj, depth, members);
}

void TSerialReader::strings(const TJson& j, rtl::TObject* obj, bool apply) {
  if (!j.is_array()) wrongType("an array of strings", j);
  // All elements are checked before the list is cleared, so a bad one cannot leave it half filled.
  for (size_t i = 0; i < j.size(); ++i)
    if (!j[i].is_string()) wrongElement(i, "a string", j[i]);
  if (!apply) return;
  auto& s = dynamic_cast<rtl::TStrings&>(*obj);
  s.Clear();
  for (const auto& e : j) s.Add(e.get<std::string>());
}

// The elements of a document array. Each is checked on both runs and given only when
// applying; the elements of an object list are all made first (into `made`), so a failure
// leaves the list as it was.
struct TSerialReader::TElements {
  TSerialReader& r;
  const TJson& j;
  const rtl::TObject& owner;
  rtl::TClass elementClass;
  int depth;
  bool apply;
  std::vector<std::unique_ptr<rtl::TObject>>& made;
  size_t next = 0;
  size_t i = 0;

  bool NextElement() {
    i = next++;
    return i < j.size();
  }
  template <class T>
  std::optional<T> give(T v) const {
    return givenWhenApplying(apply, std::move(v));
  }
  std::optional<std::string> String() {
    if (!j[i].is_string()) r.wrongElement(i, "a string", j[i]);
    return textWhenApplying(apply, j[i]);
  }
  std::optional<int64_t> Integer() {
    if (!j[i].is_number_integer()) r.wrongElement(i, "an integer", j[i]);
    if (j[i].is_number_unsigned() && j[i].get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      TPathStep step(r.path_, i);
      r.fail(r.path_ + ": integer out of range");
    }
    return give(j[i].get<int64_t>());
  }
  std::optional<double> Double() {
    double v;
    if (!FloatFromJson(j[i], v)) r.wrongElement(i, "a number", j[i]);
    return give(v);
  }
  rtl::TObject* Object() {
    if (j[i].is_null()) {
      made.emplace_back();
    } else {
      TPathStep step(r.path_, i);
      made.emplace_back(r.create(j[i], elementClass, depth + 1, apply));
    }
    return nullptr;
  }
  static void Added(rtl::TObject*) {}
  [[noreturn]] void OtherElements(rtl::IGenericList&) { r.fail(r.path_ + ": cannot read into " + owner.ClassName()); }
};

void TSerialReader::list(const TJson& j, rtl::TObject* obj, int depth, bool apply) {
  auto& l = dynamic_cast<rtl::IGenericList&>(*obj);
  if (!j.is_array()) wrongType("an array", j);
  const bool objects = l.ElementKind() == rtl::TElementKind::Object;
  std::vector<std::unique_ptr<rtl::TObject>> made;
  TElements elements{*this, j, *obj, objects ? l.ElementClass() : nullptr, depth, apply, made};
  // Plain values were all checked on the first run: the list can be emptied before them.
  if (apply && !objects) l.Clear();
  rtl::ReadListElements(l, elements);
  if (apply && objects) {
    l.Clear();
    for (auto& m : made) l.AddObject(m.release());
  }
}

void TSerialReader::dictionary(const TJson& j, rtl::TObject* obj, int depth, bool apply) {
  auto& d = dynamic_cast<rtl::IGenericDictionary&>(*obj);
  // Only dictionaries with a value class can be read, as the values are created from it.
  if (!d.ValueClass()) fail(path_ + ": cannot read into " + obj->ClassName());
  if (!j.is_object()) wrongType("an object", j);
  // Collects all entries in document order before the dictionary is cleared, so a failing value
  // leaves the old contents in place. A null value is added as a null pointer.
  std::vector<std::pair<std::string, std::unique_ptr<rtl::TObject>>> made;
  for (const auto& [key, value] : j.items()) {
    std::unique_ptr<rtl::TObject> v;
    if (!value.is_null()) {
      TPathStep step(path_, key);
      v.reset(create(value, d.ValueClass(), depth + 1, apply));
    }
    made.emplace_back(key, std::move(v));
  }
  if (!apply) return;
  d.Clear();
  for (auto& [key, v] : made) d.AddObject(key, v.release());
}

// Returns an object that the caller owns. The checking pass creates one as well, because the
// checks need a live object to ask for its properties, and the caller then discards it.
// Constructors therefore run in both passes.
rtl::TObject* TSerialReader::create(const TJson& j, rtl::TClass cls, int depth, bool apply) {
  if (!cls || !cls->IsCreatable())
    fail(path_ + ": cannot create an instance of " + (cls ? cls->Name : std::string("an unknown class")));
  // Held by a unique_ptr so that it is freed when reading its members fails.
  std::unique_ptr<rtl::TObject> obj(rtl::CreateInstance(cls));
  if (!obj) fail(path_ + ": cannot create an instance of " + cls->Name);
  object(j, obj.get(), depth, apply);
  return obj.release();
}

void TSerialReader::classProperty(const TJson& j, rtl::TObject* obj, const rtl::TPropInfo& p, int depth,
                                  bool apply) {
  if (j.is_null()) return;  // the current object, if any, stays
  rtl::TObject* current = p.IsReadable() ? rtl::GetObjectProp(obj, p) : nullptr;
  // An existing object is filled in place, so other references to it stay valid and members absent
  // from the JSON keep their values.
  if (current) return object(j, current, depth + 1, apply);
  // With no current object and no way to store a new one, the member is skipped with a log line.
  if (!p.IsWritable()) {
    if (apply) log_.Info("No object to read into", path_);
    return;
  }
  std::unique_ptr<rtl::TObject> made(create(j, p.Type->ClassType, depth + 1, apply));
  // The property is set only after the new object has been read completely. In the checking pass
  // the object is freed at the end of this method.
  if (apply) rtl::SetObjectProp(obj, p, made.release());
}

// How the serializer reads each value form: integers range-checked by their type,
// characters from one-character text, enumerations by name or ordinal, sets from an array
// of names or bit numbers. A value is checked on both runs and given only when applying.
struct TSerialReader::TReading {
  TSerialReader& r;
  const TJson& j;
  int depth;
  bool apply;
  using Ord = std::optional<int64_t>;

  template <class T>
  std::optional<T> give(T v) const {
    return givenWhenApplying(apply, std::move(v));
  }
  Ord Integer(const rtl::TPropInfo& p) {
    const rtl::TTypeInfo& type = *p.Type;
    if (!j.is_number_integer()) r.wrongType("an integer", j);
    const bool unsigned64 = rtl::IsTypeOf<uint64_t>(type);
    int64_t v;
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (!unsigned64 && u > uint64_t(std::numeric_limits<int64_t>::max()))
        r.fail(r.path_ + ": " + std::to_string(u) + " is out of range for " + type.Name);
      v = static_cast<int64_t>(u);
    } else {
      v = j.get<int64_t>();
      if (unsigned64 && v < 0) r.fail(r.path_ + ": " + std::to_string(v) + " is out of range for UInt64");
    }
    TRange range = rangeOf(type);
    if (!unsigned64 && (v < range.lo || v > range.hi))
      r.fail(r.path_ + ": " + std::to_string(v) + " is out of range for " + type.Name);
    return give(v);
  }
  Ord Int64(const rtl::TPropInfo& p) { return Integer(p); }
  Ord Char(const rtl::TPropInfo& p) {
    if (!j.is_string()) r.wrongType("a one-character string", j);
    int64_t c = singleCodePoint(j.get<std::string>());
    if (c < 0 || (p.Kind() == rtl::tkChar && c > 0x7F)) r.fail(r.path_ + ": one character expected");
    return give(c);
  }
  std::optional<std::string> Text(const rtl::TPropInfo&) {
    if (!j.is_string()) r.wrongType("a string", j);
    return textWhenApplying(apply, j);
  }
  std::optional<std::string> WideText(const rtl::TPropInfo& p) { return Text(p); }
  std::optional<bool> Boolean(const rtl::TPropInfo&) {
    if (!j.is_boolean()) r.wrongType("true or false", j);
    return give(j.get<bool>());
  }
  Ord Enumeration(const rtl::TPropInfo& p) {
    const rtl::TTypeInfo& type = *p.Type;
    int64_t v;
    if (j.is_string()) {
      v = type.EnumValue(j.get<std::string>());
      if (v < 0) r.fail(r.path_ + ": \"" + j.get<std::string>() + "\" is not a value of " + type.Name);
    } else if (j.is_number_integer()) {
      v = j.is_number_unsigned() && j.get<uint64_t>() > 1000000 ? -1 : j.get<int64_t>();
      const auto& names = type.BaseType ? type.BaseType->EnumNames : type.EnumNames;
      if (v < 0 || static_cast<size_t>(v) >= names.size())
        r.fail(r.path_ + ": " + j.dump() + " is not a value of " + type.Name);
    } else {
      r.wrongType("an enumeration name", j);
    }
    return give(v);
  }
  Ord Set(const rtl::TPropInfo& p) {
    const rtl::TTypeInfo& type = *p.Type;
    if (!j.is_array()) r.wrongType("an array of names", j);
    uint64_t mask = 0;
    for (size_t i = 0; i < j.size(); ++i) {
      const TJson& e = j[i];
      int64_t bit = -1;
      if (e.is_string() && type.ElementType) bit = type.ElementType->EnumValue(e.get<std::string>());
      else if (e.is_number_integer() && !e.is_number_unsigned()) bit = e.get<int64_t>();
      else if (e.is_number_unsigned() && e.get<uint64_t>() < 64) bit = static_cast<int64_t>(e.get<uint64_t>());
      if (bit < 0 || bit >= 64) {
        TPathStep step(r.path_, i);
        r.fail(r.path_ + ": " + e.dump() + " is not an element of " + type.Name);
      }
      mask |= uint64_t{1} << bit;
    }
    return give(static_cast<int64_t>(mask));
  }
  std::optional<double> Float(const rtl::TPropInfo&) {
    double v;
    if (!FloatFromJson(j, v)) r.wrongType("a number", j);
    return give(v);
  }
  std::optional<rtl::Variant> Variant(const rtl::TPropInfo&) { return give(r.variant(j, depth)); }
  // Events are passed by before (TMembers::Select) and objects read as objects.
  std::optional<rtl::TMethod> Method(const rtl::TPropInfo& p) {
    None(p);
    return std::nullopt;
  }
  void Object(const rtl::TPropInfo& p) { None(p); }
  void Record(const rtl::TPropInfo& p) { None(p); }
  void None(const rtl::TPropInfo& p) {
    if (apply) r.log_.Info("Not read", r.path_ + " " + std::string(rtl::TypeKindName(p.Kind())));
  }
};

void TSerialReader::scalarProperty(const TJson& j, rtl::TObject* obj, const rtl::TPropInfo& p, int depth,
                                   bool apply) {
  TReading reading{*this, j, depth, apply};
  rtl::ReadPropertyValue(obj, p, reading);
}

rtl::Variant TSerialReader::variant(const TJson& j, int depth) {
  if (depth > TJsonSerializer::kMaxDepth) tooDeep();
  switch (j.type()) {
    case TJson::value_t::null: return rtl::Variant::Null();
    case TJson::value_t::boolean: return rtl::Variant(j.get<bool>());
    case TJson::value_t::number_integer: return rtl::Variant(j.get<int64_t>());
    case TJson::value_t::number_unsigned: {
      auto u = j.get<uint64_t>();  // the parser gives every positive integer as unsigned
      if (u <= uint64_t(std::numeric_limits<int64_t>::max())) return rtl::Variant(static_cast<int64_t>(u));
      return rtl::Variant(u);
    }
    case TJson::value_t::number_float: return rtl::Variant(j.get<double>());
    case TJson::value_t::string: return rtl::Variant(j.get<std::string>());
    case TJson::value_t::array: {
      std::vector<rtl::Variant> elements;
      elements.reserve(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        TPathStep step(path_, i);
        elements.push_back(variant(j[i], depth + 1));
      }
      return rtl::Variant::ArrayOf(std::move(elements));
    }
    default:
      wrongType("a plain value or an array", j);
  }
}

}  // namespace serial
