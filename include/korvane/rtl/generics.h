#pragma once
// Generic containers with reflected names: TList<T>, TObjectList<T>, TDictionary<K,V> and
// TObjectDictionary<K,V>. Each instantiation is a class of its own, named like
// "TObjectList<x.ws.shared.twsMessage>", and knows its element type, so code that walks
// objects it does not know (the persistence engine) can fill and read them through the
// IGenericList and IGenericDictionary interfaces.
//
// Ownership: TObjectList and TObjectDictionary own their objects and free them on removal and
// with themselves; TList and TDictionary hold values. Threading: none; a container belongs to
// one thread at a time. Failure: an index or key that is not there throws EListError.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/rtl/rtti.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

enum class TElementKind { String, Integer, Double, Object, Other };

class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// What the persistence engine needs of any generic list, whatever its element type.
class IGenericList {
 public:
  virtual TElementKind ElementKind() const = 0;
  // For lists of objects: the element class.
  virtual TClass ElementClass() const = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  // The accessors of the element kind; the others throw EListError.
  virtual std::string GetString(int index) const = 0;
  virtual void AddString(const std::string& v) = 0;
  virtual int64_t GetInteger(int index) const = 0;
  virtual void AddInteger(int64_t v) = 0;
  virtual double GetDouble(int index) const = 0;
  virtual void AddDouble(double v) = 0;
  virtual TObject* GetObject(int index) const = 0;
  // Appends; an owning list takes the object over (and frees it when it is of another class).
  virtual void AddObject(TObject* obj) = 0;

 protected:
  // Protected and not virtual, so nobody can delete a list through this interface; it is freed
  // through its class or TObject.
  ~IGenericList() = default;
};

// What the persistence engine needs of a dictionary with text keys and object values.
class IGenericDictionary {
 public:
  virtual TClass ValueClass() const = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  // Visits the entries in insertion order.
  virtual void ForEachObject(const std::function<void(const std::string&, TObject*)>& fn) const = 0;
  // Adds or replaces; an owning dictionary takes the object over.
  virtual void AddObject(const std::string& key, TObject* obj) = 0;

 protected:
  ~IGenericDictionary() = default;
};

namespace detail {

template <class T>
constexpr TElementKind ElementKindOf() {
  // bool is kept out of the integers and falls to Other, as do enums and pointers to classes
  // outside TObject. The base-class test needs the complete element class, so a forward
  // declaration is not enough where a list is instantiated.
  if constexpr (std::is_same_v<T, std::string>) return TElementKind::String;
  else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return TElementKind::Integer;
  else if constexpr (std::is_floating_point_v<T>) return TElementKind::Double;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_pointer_t<T>>)
    return TElementKind::Object;
  else return TElementKind::Other;
}

// Being noreturn lets the accessors for unsuitable element types end in this call without
// returning a value.
[[noreturn]] inline void WrongElement() { throw EListError("Invalid element type for this list"); }
[[noreturn]] inline void OutOfBounds(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace detail

template <class T>
class TList : public TObject, public IGenericList {
 public:
  static TClass StaticClass() {
    // The static allocates the info once per instantiation, but Describe is reached on every call
    // and so must accept an info it has already seen.
    static TClassInfo* info = TClassInfo::Alloc(
        "TList<" + TypeTraits<T>::Info()->QualifiedName() + ">", "System.Generics.Collections",
        TObject::StaticClass());
    ClassBuilder<TList>::Describe(info, [](auto& c) {
      c.property("Count", &TList::CountProp, nullptr, TMemberVisibility::mvPublic)
          .property("Capacity", &TList::Capacity, &TList::SetCapacity, TMemberVisibility::mvPublic)
          .elementType(TypeTraits<T>::Info())
          .creatable();
    });
    return info;
  }
  TClass ClassType() const override { return StaticClass(); }

  TList() = default;

  int Count() const override { return static_cast<int>(items_.size()); }
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  // reserve never shrinks, so this can only raise the capacity: with room for 8, asking for 2
  // changes nothing. Negative values count as 0.
  void SetCapacity(int n) { items_.reserve(static_cast<size_t>(std::max(n, 0))); }
  // The reference points into the vector, so an Add or Insert that makes it grow leaves the
  // reference dangling.
  const T& operator[](int index) const { return items_[checked(index)]; }
  T& operator[](int index) { return items_[checked(index)]; }
  const T& Items(int index) const { return (*this)[index]; }
  int Add(T v) {
    items_.push_back(std::move(v));
    return Count() - 1;
  }
  void Insert(int index, T v) {
    // An index equal to Count() is allowed and appends: with 3 elements, 3 is accepted and 4
    // throws.
    if (index < 0 || index > Count()) detail::OutOfBounds(index);
    items_.insert(items_.begin() + index, std::move(v));
  }
  // Returns the first match by ==, or -1. For lists of objects this compares addresses, not
  // contents.
  int IndexOf(const T& v) const {
    auto it = std::find(items_.begin(), items_.end(), v);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }
  bool Contains(const T& v) const { return IndexOf(v) >= 0; }
  virtual void Delete(int index) { items_.erase(items_.begin() + static_cast<long>(checked(index))); }
  // Takes out the first match only and returns the index it had, or -1. It goes through the
  // virtual Delete, so an owning list also frees the object.
  int Remove(const T& v) {
    int i = IndexOf(v);
    if (i >= 0) Delete(i);
    return i;
  }
  void Clear() override { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

  // IGenericList
  TElementKind ElementKind() const override { return detail::ElementKindOf<T>(); }
  TClass ElementClass() const override {
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Object)
      return std::remove_pointer_t<T>::StaticClass();
    else return nullptr;
  }
  std::string GetString(int i) const override {
    if constexpr (std::is_same_v<T, std::string>) return (*this)[i];
    else detail::WrongElement();
  }
  void AddString(const std::string& v) override {
    if constexpr (std::is_same_v<T, std::string>) Add(v);
    else detail::WrongElement();
  }
  int64_t GetInteger(int i) const override {
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Integer) return static_cast<int64_t>((*this)[i]);
    else detail::WrongElement();
  }
  void AddInteger(int64_t v) override {
    // The cast narrows without a range check: 300 added to a list of uint8_t is stored as 44.
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Integer) Add(static_cast<T>(v));
    else detail::WrongElement();
  }
  double GetDouble(int i) const override {
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Double) return (*this)[i];
    else detail::WrongElement();
  }
  void AddDouble(double v) override {
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Double) Add(static_cast<T>(v));
    else detail::WrongElement();
  }
  TObject* GetObject(int i) const override {
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Object) return (*this)[i];
    else detail::WrongElement();
  }
  void AddObject(TObject* obj) override {
    if constexpr (detail::ElementKindOf<T>() == TElementKind::Object) {
      using E = std::remove_pointer_t<T>;
      // A null pointer skips the class check and is stored as a null element. The check is what
      // makes the static_cast below valid.
      if (obj && !obj->InheritsFrom(E::StaticClass())) {
        // The text is built before Dispose because it asks the object for its class name, and an
        // owning list has deleted the object after that call.
        std::string msg = "Element of class " + obj->ClassName() + " does not fit " + ClassName();
        Dispose(obj);
        throw EListError(msg);
      }
      Add(static_cast<T>(obj));
    } else {
      detail::WrongElement();
    }
  }

 protected:
  // What happens to an element the list refuses; owning lists free it.
  virtual void Dispose(TObject*) {}
  // Gives derived lists the storage itself, so that TObjectList can swap it out whole.
  std::vector<T>& items() { return items_; }

 private:
  int CountProp() const { return Count(); }
  size_t checked(int index) const {
    // Negative indexes are refused before the cast, which would otherwise turn -1 into a huge
    // size_t.
    if (index < 0 || index >= Count()) detail::OutOfBounds(index);
    return static_cast<size_t>(index);
  }
  std::vector<T> items_;
};

// A list of objects that frees its elements when they leave it (while OwnsObjects is set).
template <class E>
class TObjectList : public TList<E*> {
  using Base = TList<E*>;

 public:
  static TClass StaticClass() {
    // Base is given as the parent class, and the name uses E itself although the elements are
    // stored as E*.
    static TClassInfo* info = TClassInfo::Alloc(
        "TObjectList<" + E::StaticClass()->QualifiedName() + ">", "System.Generics.Collections",
        Base::StaticClass());
    ClassBuilder<TObjectList>::Describe(info, [](auto& c) {
      c.property("OwnsObjects", &TObjectList::OwnsObjects, &TObjectList::SetOwnsObjects,
                 TMemberVisibility::mvPublic)
          .creatable();
    });
    return info;
  }
  TClass ClassType() const override { return StaticClass(); }

  explicit TObjectList(bool ownsObjects = true) : owns_(ownsObjects) {}
  // Must happen here: once this destructor ends, the object is only a TList, whose vector drops
  // the pointers without deleting what they point to.
  ~TObjectList() override { Clear(); }

  bool OwnsObjects() const { return owns_; }
  void SetOwnsObjects(bool b) { owns_ = b; }
  void Delete(int index) override {
    // The pointer is read first, which also checks the index, and the object is deleted only after
    // it has left the list, so a destructor that looks at the list does not find the dying
    // element.
    E* obj = (*this)[index];
    Base::Delete(index);
    if (owns_) delete obj;
  }
  void Clear() override {
    // The elements move to a local vector first, so the list is already empty while their
    // destructors run.
    std::vector<E*> old;
    old.swap(this->items());
    if (owns_)
      for (E* e : old) delete e;
  }
  // Removes the element without freeing it and hands it to the caller.
  E* Extract(E* obj) {
    int i = this->IndexOf(obj);
    if (i < 0) return nullptr;
    // Calls the base version directly, because the override would delete the object being handed
    // out.
    Base::Delete(i);
    return obj;
  }

 protected:
  void Dispose(TObject* obj) override {
    if (owns_) delete obj;
  }

 private:
  bool owns_;
};

// A dictionary that enumerates its entries in insertion order.
template <class K, class V>
class TDictionary : public TObject, public IGenericDictionary {
 public:
  static TClass StaticClass() {
    static TClassInfo* info = TClassInfo::Alloc(
        "TDictionary<" + TypeTraits<K>::Info()->QualifiedName() + "," +
            TypeTraits<V>::Info()->QualifiedName() + ">",
        "System.Generics.Collections", TObject::StaticClass());
    ClassBuilder<TDictionary>::Describe(info, [](auto& c) {
      c.property("Count", &TDictionary::CountProp, nullptr, TMemberVisibility::mvPublic)
          .elementType(TypeTraits<V>::Info(), TypeTraits<K>::Info())
          .creatable();
    });
    return info;
  }
  TClass ClassType() const override { return StaticClass(); }

  TDictionary() = default;

  int Count() const override { return static_cast<int>(entries_.size()); }
  bool ContainsKey(const K& key) const { return index_.count(key) != 0; }
  bool TryGetValue(const K& key, V& value) const {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    // The output is written only when the key is found; otherwise the caller's value stays as it
    // was.
    value = entries_[it->second].second;
    return true;
  }
  const V& operator[](const K& key) const {
    auto it = index_.find(key);
    // Unlike the standard maps, reading a missing key throws and inserts nothing.
    if (it == index_.end()) throw EListError("Item not found");
    return entries_[it->second].second;
  }
  // Adds the pair; a key already present raises EListError.
  void Add(const K& key, V value) {
    // The refused value is not released, so an object passed in stays with the caller even when
    // the dictionary owns its values.
    if (ContainsKey(key)) throw EListError("Duplicates not allowed");
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
  }
  void AddOrSetValue(const K& key, V value) {
    auto it = index_.find(key);
    if (it == index_.end()) {
      Add(key, std::move(value));
      return;
    }
    // Replacing keeps the entry's place in the order. The old value is released only when it
    // differs from the new one; otherwise setting the same pointer again would free the object
    // still stored.
    V old = std::exchange(entries_[it->second].second, std::move(value));
    if (!(old == entries_[it->second].second)) Released(old);
  }
  void Remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    // The position is copied because erasing from the map invalidates the iterator.
    size_t pos = it->second;
    V old = std::move(entries_[pos].second);
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<long>(pos));
    // Later entries have moved down one place, so their positions must follow: after removing a
    // from a, b, c, b goes from 1 to 0 and c from 2 to 1. This makes a removal linear in the
    // number of entries.
    for (auto& [k, i] : index_)
      if (i > pos) --i;
    Released(old);
  }
  void Clear() override {
    // Both structures are emptied before any value is released, so code run by a release sees an
    // empty dictionary.
    index_.clear();
    std::vector<std::pair<K, V>> old;
    old.swap(entries_);
    for (auto& e : old) Released(e.second);
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // IGenericDictionary (text keys and object values only)
  TClass ValueClass() const override {
    if constexpr (detail::ElementKindOf<V>() == TElementKind::Object)
      return std::remove_pointer_t<V>::StaticClass();
    else return nullptr;
  }
  void ForEachObject(const std::function<void(const std::string&, TObject*)>& fn) const override {
    if constexpr (std::is_same_v<K, std::string> && detail::ElementKindOf<V>() == TElementKind::Object) {
      // fn must not add or remove entries, since that would invalidate the iteration over the
      // vector.
      for (const auto& [k, v] : entries_) fn(k, v);
    } else {
      detail::WrongElement();
    }
  }
  void AddObject(const std::string& key, TObject* obj) override {
    if constexpr (std::is_same_v<K, std::string> && detail::ElementKindOf<V>() == TElementKind::Object) {
      using E = std::remove_pointer_t<V>;
      // As in the list, null is accepted and stored under the key, while an object of another
      // class goes to DisposeObject before the throw.
      if (obj && !obj->InheritsFrom(E::StaticClass())) {
        std::string msg = "Element of class " + obj->ClassName() + " does not fit " + ClassName();
        DisposeObject(obj);
        throw EListError(msg);
      }
      AddOrSetValue(key, static_cast<V>(obj));
    } else {
      detail::WrongElement();
    }
  }

 protected:
  // Called for a value that left the dictionary; owning dictionaries free it.
  virtual void Released(V&) {}
  virtual void DisposeObject(TObject*) {}

 private:
  int CountProp() const { return Count(); }
  std::vector<std::pair<K, V>> entries_;
  // Maps each key to its position in entries_; both hold the same keys.
  std::unordered_map<K, size_t> index_;
};

enum class TDictionaryOwnership { doOwnsValues };

// A dictionary of object values that frees a value when it leaves the dictionary.
template <class K, class V>
class TObjectDictionary : public TDictionary<K, V> {
  using Base = TDictionary<K, V>;
  // Released applies delete to the value, so V has to be a pointer.
  static_assert(std::is_pointer_v<V>, "TObjectDictionary holds object pointers");

 public:
  static TClass StaticClass() {
    static TClassInfo* info = TClassInfo::Alloc(
        "TObjectDictionary<" + TypeTraits<K>::Info()->QualifiedName() + "," +
            TypeTraits<V>::Info()->QualifiedName() + ">",
        "System.Generics.Collections", Base::StaticClass());
    ClassBuilder<TObjectDictionary>::Describe(info, [](auto& c) { c.creatable(); });
    return info;
  }
  TClass ClassType() const override { return StaticClass(); }

  explicit TObjectDictionary(bool ownsValues = true) : owns_(ownsValues) {}
  // Clear has to run while Released still resolves to the override below; from the base destructor
  // it would reach the empty version and free nothing.
  ~TObjectDictionary() override { this->Clear(); }

 protected:
  void Released(V& v) override {
    if (owns_) delete v;
  }
  void DisposeObject(TObject* obj) override {
    if (owns_) delete obj;
  }

 private:
  bool owns_;
};

}  // namespace rtl

#pragma GCC visibility pop
