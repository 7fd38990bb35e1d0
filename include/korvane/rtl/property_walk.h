#pragma once
// The walks over objects and lists that the persistence engine and the serializer share:
// the published properties of an object (with the selection the dialect applies and the
// bound on nesting), and the elements of a generic list in its element kind, one walk per
// direction. The dialect decides how a value is spelt and read (property_values.h holds
// the switch over a property's value form); the walks decide the order and what is
// visited. Nothing here knows JSON.
//
// Ownership: objects are handed by pointer; a list takes over what ReadListElements adds.
// Threading: walks on the caller's thread; no state of its own.
// Failure: a nesting deeper than Dialect::kMaxDepth calls the dialect's TooDeep, which
// must throw; the dialect's and the list's exceptions pass through.
#include <optional>
#include <string>
#include <vector>

#include "korvane/rtl/generics.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/typeinfo.h"

namespace rtl {

// Writing an object at nesting depth `depth`: each property of `props` that the dialect's
// Select(obj, p) lets through is handed to its Member(obj, p, depth).
// The object is `const TObject` or `TObject`, as the dialect needs it.
template <class Object, class Dialect>
void WriteObjectProperties(Object* obj, const std::vector<const TPropInfo*>& props, int depth, Dialect& d) {
  if (depth > Dialect::kMaxDepth) d.TooDeep();
  for (const TPropInfo* p : props)
    if (d.Select(obj, *p)) d.Member(obj, *p, depth);
}

// Reading an object at nesting depth `depth` from the members of a document: while the
// dialect's NextMember() finds one, Find(obj) gives the property it names (null: Unknown()
// passes it by), Select(obj, p) decides whether it is read (when not, it has passed the
// value by) and Member(obj, p, depth) reads it.
template <class Dialect>
void ReadObjectMembers(TObject* obj, int depth, Dialect& d) {
  if (depth > Dialect::kMaxDepth) d.TooDeep();
  while (d.NextMember()) {
    const TPropInfo* p = d.Find(obj);
    if (!p) {
      d.Unknown();
      continue;
    }
    if (d.Select(obj, *p)) d.Member(obj, *p, depth);
  }
}

// Writing a list: String(i, std::string), Integer(i, int64_t), Double(i, double) and
// Object(i, TObject*) for each element of its kind; for elements of no other kind Other(i)
// for each, until it returns false.
template <class Dialect>
void WriteListElements(const IGenericList& l, Dialect& d) {
  const int n = l.Count();
  switch (l.ElementKind()) {
    case TElementKind::String:
      for (int i = 0; i < n; ++i) d.String(i, l.GetString(i));
      return;
    case TElementKind::Integer:
      for (int i = 0; i < n; ++i) d.Integer(i, l.GetInteger(i));
      return;
    case TElementKind::Double:
      for (int i = 0; i < n; ++i) d.Double(i, l.GetDouble(i));
      return;
    case TElementKind::Object:
      for (int i = 0; i < n; ++i) d.Object(i, l.GetObject(i));
      return;
    case TElementKind::Other:
      for (int i = 0; i < n; ++i)
        if (!d.Other(i)) return;
      return;
  }
}

// Reading a list: while the dialect's NextElement() finds one, the element in the list's
// kind is asked for and added when given: String() gives std::optional<std::string>,
// Integer() std::optional<int64_t>, Double() std::optional<double>, Object() a TObject*
// the list takes over (then Added(obj) is told). A list of no JSON kind is left to
// OtherElements(l). The caller empties the list first when it means to replace it.
template <class Dialect>
void ReadListElements(IGenericList& l, Dialect& d) {
  switch (l.ElementKind()) {
    case TElementKind::String:
      while (d.NextElement())
        if (std::optional<std::string> v = d.String()) l.AddString(*v);
      return;
    case TElementKind::Integer:
      while (d.NextElement())
        if (std::optional<int64_t> v = d.Integer()) l.AddInteger(*v);
      return;
    case TElementKind::Double:
      while (d.NextElement())
        if (std::optional<double> v = d.Double()) l.AddDouble(*v);
      return;
    case TElementKind::Object:
      while (d.NextElement())
        if (TObject* obj = d.Object()) {
          l.AddObject(obj);
          d.Added(obj);
        }
      return;
    case TElementKind::Other:
      d.OtherElements(l);
      return;
  }
}

}  // namespace rtl
