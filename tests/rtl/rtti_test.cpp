// The object model: descriptors, property access by kind, events, fields, creation by name.
#include <gtest/gtest.h>

#include "korvane/rtl/collection.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/lifetime.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/value.h"

namespace rttitest {

enum class TKind { kOne, kTwo, kThree };
// Names are matched to values by position, so kThree stands for ordinal 2. Both lists must keep
// the same order, or values would be shown under the wrong name.
RTTI_ENUM(TKind, "x.test", "kOne", "kTwo", "kThree")

struct TPoint {
  int x = 0, y = 0;
};
// Only the type is described here, not x and y. A property of this type still reports its kind and
// type name, but its value has no text form beyond "(empty)".
RTTI_RECORD(TPoint, "x.test")

struct TMark {};  // an attribute

class TSub : public rtl::TPersistent {
  // Goes with the RTTI_CLASS block for the same class further down, which supplies the class's
  // parent, unit name and members.
  RTTI_DECLARE(TSub)
  int32_t Value = 0;
};

// Stays without a way of creation although its descendant TItem has one, so the creation test can
// show that neither passes it to the other.
class TBase : public rtl::TPersistent {
  RTTI_DECLARE(TBase)
  std::string Name;
  // Registered as a field and not as a property, so Fields() lists it and Properties() does not.
  int32_t hidden_ = 0;
};

// Carries one property for each type kind under test, and serves as both source and target of
// events.
class TItem : public TBase {
  RTTI_DECLARE(TItem)
  ~TItem() override { delete Sub; delete Tags; }
  int32_t Count = 0;
  bool Enabled = false;
  double Ratio = 0;
  TKind Kind = TKind::kOne;
  rtl::TSet<TKind> Flags;
  rtl::TDateTime Stamp;
  // Owned by the item. A pointer stored here through SetObjectProp is deleted by the destructor,
  // so a test must not delete it as well.
  TSub* Sub = nullptr;
  rtl::TStringList* Tags = nullptr;
  int64_t Big = 0;
  rtl::TAlphaColor Color;
  rtl::Variant V;
  TPoint Where;
  rtl::TNotifyEvent OnChange;
  // Registered twice, as a public property and as a private field, to show that the two lists are
  // kept apart.
  int calls = 0;
  TObject* lastSender = nullptr;
  void Changed(TObject* sender) {
    ++calls;
    lastSender = sender;
  }
  int32_t Doubled() const { return Count * 2; }
  // Integer division drops an odd remainder: setting 7 stores 3, and Doubled then reads 6.
  void SetDoubled(int32_t v) { Count = v / 2; }
};

class TNode : public rtl::TPersistent {
  RTTI_DECLARE(TNode)
  ~TNode() override { delete Children; }
  // Not owned: the destructor deletes Children but leaves this alone.
  TNode* Next = nullptr;  // refers to its own class
  rtl::TObjectList<TNode>* Children = nullptr;
};

// The inherited constructor takes an owner, which is why this class registers with component() and
// not creatable().
class TPart : public rtl::TComponent {
  RTTI_DECLARE(TPart)
  using TComponent::TComponent;
};

// The inherited constructor takes a collection, so the class registers with collectionItem() to be
// created by name or by a TCollection.
class TRow : public rtl::TCollectionItem {
  RTTI_DECLARE(TRow)
  using TCollectionItem::TCollectionItem;
  int32_t Cells = 0;
};

class TAbstractThing : public rtl::TObject {
  RTTI_DECLARE(TAbstractThing)
};

RTTI_CLASS(TSub, rtl::TPersistent, "x.test", [](auto& c) { c.published("Value", &TSub::Value).creatable(); })
RTTI_CLASS(TBase, rtl::TPersistent, "x.test", [](auto& c) {
  c.published("Name", &TBase::Name).field("hidden_", &TBase::hidden_, rtl::TMemberVisibility::mvProtected);
})
RTTI_CLASS(TItem, TBase, "x.test", [](auto& c) {
  // The order of these calls is the order Properties() reports. An attribute belongs to the member
  // named just before it, so TMark lands on Count. "_x" and "Doubled" share a getter, but only
  // "_x" has a setter, which leaves "Doubled" read-only.
  c.published("Tags", &TItem::Tags)
      .published("Count", &TItem::Count)
      .attribute(rtl::attr<TMark>())
      .published("Enabled", &TItem::Enabled)
      .published("Ratio", &TItem::Ratio)
      .published("Kind", &TItem::Kind)
      .published("Flags", &TItem::Flags)
      .published("Stamp", &TItem::Stamp)
      .published("Sub", &TItem::Sub)
      .published("Big", &TItem::Big)
      .published("Color", &TItem::Color)
      .published("V", &TItem::V)
      .published("Where", &TItem::Where)
      .published("OnChange", &TItem::OnChange)
      .published("_x", &TItem::Doubled, &TItem::SetDoubled)
      .published("Doubled", &TItem::Doubled)
      .property("calls", &TItem::calls, rtl::TMemberVisibility::mvPublic)
      .field("calls", &TItem::calls, rtl::TMemberVisibility::mvPrivate)
      .field("Count", &TItem::Count, rtl::TMemberVisibility::mvPublic)
      .method("Changed", &TItem::Changed)
      .creatable();
})
RTTI_CLASS(TNode, rtl::TPersistent, "x.test", [](auto& c) {
  // Both properties mention TNode while TNode itself is being described, so building the
  // descriptor must cope with a reference back to the same class.
  c.published("Next", &TNode::Next).published("Children", &TNode::Children).creatable();
})
RTTI_CLASS(TPart, rtl::TComponent, "x.test", [](auto& c) { c.component(); })
RTTI_CLASS(TRow, rtl::TCollectionItem, "x.test", [](auto& c) {
  c.published("Cells", &TRow::Cells).collectionItem();
})
RTTI_CLASS(TAbstractThing, rtl::TObject, "x.test", [](auto&) {})

std::vector<std::string> names(const std::vector<const rtl::TPropInfo*>& props) {
  // Reduces descriptors to their names, so that two orders can be compared as plain lists.
  std::vector<std::string> r;
  for (auto* p : props) r.push_back(p->Name);
  return r;
}

TEST(Rtti, ClassDescriptorNamesParentsAndKinds) {
  rtl::TClass c = TItem::StaticClass();
  EXPECT_EQ(c->Name, "TItem");
  EXPECT_EQ(c->QualifiedName(), "x.test.TItem");
  EXPECT_EQ(c->Parent, TBase::StaticClass());
  EXPECT_TRUE(c->InheritsFrom(rtl::TPersistent::StaticClass()));
  EXPECT_TRUE(c->InheritsFrom(rtl::TObject::StaticClass()));
  EXPECT_FALSE(TBase::StaticClass()->InheritsFrom(c));
  TItem item;
  EXPECT_EQ(item.ClassName(), "TItem");
  rtl::TObject& asBase = item;
  // Asked through a base reference, the object still reports its own class and not the static type
  // of the reference.
  EXPECT_EQ(asBase.ClassType(), c);

  // Type names follow the RTTI's vocabulary and not C++: int32_t reads "Integer" and std::string
  // reads "string". The kind is coarser than the type, so bool counts as an enumeration and
  // TDateTime as a float.
  struct Expect {
    const char* name;
    rtl::TTypeKind kind;
    const char* type;
  };
  // The list type is spelled out because C++ cannot deduce it from nested braces in a range-based
  // for.
  for (const Expect& e : std::initializer_list<Expect>{
           {"Count", rtl::tkInteger, "Integer"},     {"Enabled", rtl::tkEnumeration, "Boolean"},
           {"Ratio", rtl::tkFloat, "Double"},        {"Kind", rtl::tkEnumeration, "TKind"},
           {"Flags", rtl::tkSet, "set of TKind"},    {"Stamp", rtl::tkFloat, "TDateTime"},
           {"Sub", rtl::tkClass, "TSub"},            {"Tags", rtl::tkClass, "TStringList"},
           {"Big", rtl::tkInt64, "Int64"},           {"Color", rtl::tkInteger, "TAlphaColor"},
           {"V", rtl::tkVariant, "Variant"},         {"Where", rtl::tkRecord, "TPoint"},
           {"OnChange", rtl::tkMethod, "TNotifyEvent"}, {"Name", rtl::tkUString, "string"}}) {
    const rtl::TPropInfo* p = c->FindProperty(e.name);
    // Stops the test here on a missing property, since the next lines dereference the pointer.
    ASSERT_NE(p, nullptr) << e.name;
    EXPECT_EQ(p->Kind(), e.kind) << e.name;
    EXPECT_EQ(p->TypeName(), e.type) << e.name;
  }
  const rtl::TPropInfo* kind = c->FindProperty("kind");  // case ignored
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->Type->EnumNames, (std::vector<std::string>{"kOne", "kTwo", "kThree"}));
  EXPECT_EQ(kind->QualifiedTypeName(), "x.test.TKind");
  // Boolean and TKind share the kind tkEnumeration, so IsBoolean is what tells them apart.
  EXPECT_TRUE(c->FindProperty("Enabled")->Type->IsBoolean());
  EXPECT_FALSE(kind->Type->IsBoolean());
  // Addresses are compared, not contents: both properties refer to one shared descriptor of TKind.
  EXPECT_EQ(c->FindProperty("Flags")->Type->ElementType, kind->Type);
  EXPECT_EQ(c->FindProperty("Sub")->Type->ClassType, TSub::StaticClass());
  EXPECT_EQ(c->FindProperty("Stamp")->QualifiedTypeName(), "System.TDateTime");
  EXPECT_TRUE(c->FindProperty("Count")->HasAttribute<TMark>());
  EXPECT_FALSE(c->FindProperty("Ratio")->HasAttribute<TMark>());
  EXPECT_TRUE(c->FindProperty("Doubled")->IsReadable());
  EXPECT_FALSE(c->FindProperty("Doubled")->IsWritable());
  // The last argument limits the search to published members. Left out, it lets public ones such
  // as "calls" be found too.
  EXPECT_EQ(c->FindProperty("calls", false, /*includePublic=*/false), nullptr);
  EXPECT_NE(c->FindProperty("calls"), nullptr);
  EXPECT_EQ(c->FindProperty("Missing"), nullptr);
}

TEST(Rtti, PropertiesInDeclarationOrderAndInNameOrder) {
  rtl::TClass c = TItem::StaticClass();
  const std::vector<std::string> declared = {"Tags",  "Count", "Enabled", "Ratio", "Kind",
                                             "Flags", "Stamp", "Sub",     "Big",   "Color",
                                             "V",     "Where", "OnChange", "_x",   "Doubled", "Name"};
  // The class's own properties come first and inherited ones after them, so "Name" from TBase is
  // last. The public "calls" is absent because only published members are listed.
  EXPECT_EQ(names(c->Properties()), declared);
  const std::vector<std::string> sorted = {"Big",  "Color", "Count", "Doubled", "Enabled",
                                           "Flags", "Kind", "Name",  "OnChange", "Ratio",
                                           "Stamp", "Sub",  "Tags",  "V",        "Where", "_x"};
  // Here inherited names are merged in, so "Name" sits between "Kind" and "OnChange".
  EXPECT_EQ(names(c->SortedProperties()), sorted);

  struct Case {
    const char* a;
    const char* b;
    // Letters compare as upper case, which decides where "_" goes. For "a_" and "aZ" the codes are
    // 95 and 90, so "_" comes later; folded to lower case, Z would be 122 and the order would
    // flip.
    int sign;
  };
  for (const Case& k : std::initializer_list<Case>{{"abc", "ABD", -1},
                                                  {"Name", "name", 0},
                                                  {"a1", "aB", -1},   // digits before letters
                                                  {"a_", "aZ", 1},    // "_" after letters
                                                  {"Item", "Items", -1},
                                                  {"Items", "Item", 1}}) {
    int r = rtl::ComparePropertyNames(k.a, k.b);
    // Reduces the result to -1, 0 or 1, because only its sign is being tested.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " vs " << k.b;
  }
}

TEST(Rtti, ValuesReadAndSetByKind) {
  TItem item;
  rtl::TClass c = item.ClassType();
  // Dereferences the lookup directly, so it may be given only names that exist.
  auto prop = [&](const char* n) -> const rtl::TPropInfo& { return *c->FindProperty(n); };

  // This 7 does not last: writing 20 to "_x" below goes through SetDoubled and leaves Count at 10.
  rtl::SetOrdProp(&item, prop("Count"), 7);
  rtl::SetOrdProp(&item, prop("Enabled"), 1);
  rtl::SetOrdProp(&item, prop("Kind"), 2);
  // A set is written as a bit mask by ordinal: 5 is binary 101, so bits 0 and 2 select kOne and
  // kThree.
  rtl::SetOrdProp(&item, prop("Flags"), 5);
  // Needs more than 32 bits, so a narrowing step on the way would lose the value.
  rtl::SetOrdProp(&item, prop("Big"), int64_t{1} << 40);
  rtl::SetOrdProp(&item, prop("Color"), 0xFF102030);
  rtl::SetFloatProp(&item, prop("Ratio"), 0.5);
  rtl::SetFloatProp(&item, prop("Stamp"), 45000.25);
  rtl::SetStrProp(&item, prop("Name"), "a");
  auto* sub = new TSub;
  rtl::SetObjectProp(&item, prop("Sub"), sub);
  rtl::SetOrdProp(&item, prop("_x"), 20);  // through the setter

  EXPECT_EQ(item.Count, 10);
  EXPECT_TRUE(item.Enabled);
  EXPECT_EQ(item.Kind, TKind::kThree);
  EXPECT_TRUE(item.Flags.Contains(TKind::kOne) && item.Flags.Contains(TKind::kThree));
  EXPECT_FALSE(item.Flags.Contains(TKind::kTwo));
  EXPECT_EQ(item.Big, int64_t{1} << 40);
  EXPECT_EQ(item.Color.value, 0xFF102030u);
  EXPECT_EQ(item.Ratio, 0.5);
  EXPECT_EQ(item.Stamp.value, 45000.25);
  EXPECT_EQ(item.Name, "a");
  EXPECT_EQ(item.Sub, sub);
  EXPECT_EQ(rtl::GetOrdProp(&item, prop("Doubled")), 20);
  EXPECT_EQ(rtl::GetStrProp(&item, prop("Name")), "a");
  EXPECT_EQ(rtl::GetObjectProp(&item, prop("Sub")), sub);

  // The standard text form by kind.
  EXPECT_EQ(rtl::GetPropValue(&item, "Count").ToString(), "10");
  EXPECT_EQ(rtl::GetPropValue(&item, "Enabled").ToString(), "True");
  EXPECT_EQ(rtl::GetPropValue(&item, "Kind").ToString(), "kThree");
  // Members are listed in ordinal order, with commas and no spaces.
  EXPECT_EQ(rtl::GetPropValue(&item, "Flags").ToString(), "[kOne,kThree]");
  EXPECT_EQ(rtl::GetPropValue(&item, "Ratio").ToString(), "0.5");
  EXPECT_EQ(rtl::GetPropValue(&item, "Name").ToString(), "a");
  EXPECT_EQ(rtl::GetPropValue(&item, "Where").ToString(), "(empty)");
  // The address changes from run to run, so only the text before it and the total length are
  // checked: 9 fixed characters plus 16 for the address.
  EXPECT_EQ(rtl::GetPropValue(&item, "Sub").ToString().rfind("(TSub @ ", 0), 0u);
  EXPECT_EQ(rtl::GetPropValue(&item, "Sub").ToString().size(), std::string("(TSub @ )").size() + 16);

  // Setting by value and by name.
  rtl::SetPropValue(&item, "count", rtl::TValue::From(3));
  EXPECT_EQ(item.Count, 3);
  rtl::SetPropValue(&item, "V", rtl::TValue::FromVariant(nullptr, rtl::Variant(int32_t{4})));
  EXPECT_EQ(rtl::VarToStr(item.V), "4");

  // Wrong kinds, read-only properties, foreign classes and missing names are refused.
  EXPECT_THROW(rtl::GetStrProp(&item, prop("Count")), rtl::EPropertyError);
  EXPECT_THROW(rtl::SetOrdProp(&item, prop("Doubled"), 1), rtl::EPropertyError);
  TNode node;
  // TNode shares the base TPersistent with TSub but is no TSub. The refusal has to come before the
  // pointer is stored, or the item's destructor would delete this stack object.
  EXPECT_THROW(rtl::SetObjectProp(&item, prop("Sub"), &node), rtl::EPropertyError);
  EXPECT_THROW(rtl::GetPropValue(&item, "Missing"), rtl::EPropertyError);
  EXPECT_THROW(rtl::SetValue(&item, prop("Where"), rtl::TValue()), rtl::EPropertyError);
}

TEST(Rtti, EventBoundToPublishedMethodByNameAndNamedBack) {
  TItem item, other;
  const rtl::TMethodInfo* m = TItem::StaticClass()->FindMethod("changed");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name, "Changed");
  const rtl::TPropInfo& ev = *item.ClassType()->FindProperty("OnChange");
  // The three parts are the instance to run on, the code and its descriptor. The event sits in
  // item but is bound to other, so the call below must count in other and pass item as the sender.
  rtl::SetMethodProp(&item, ev, rtl::TMethod{&other, m->Code, m});
  ASSERT_TRUE(static_cast<bool>(item.OnChange));
  item.OnChange(&item);
  EXPECT_EQ(other.calls, 1);  // runs on the bound instance
  EXPECT_EQ(other.lastSender, &item);

  rtl::TMethod back = rtl::GetMethodProp(&item, ev);
  EXPECT_EQ(back.Data, &other);
  // The code alone is enough to find the name again; the instance only selects the class to
  // search.
  const rtl::TMethodInfo* named = other.ClassType()->FindMethodByCode(back.Code);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->Name, "Changed");

  // Bound in code, the method is still found by its code.
  item.OnChange = rtl::TNotifyEvent(&item, &TItem::Changed);
  EXPECT_EQ(TItem::StaticClass()->FindMethodByCode(rtl::GetMethodProp(&item, ev).Code), m);
  // A lambda has no published name; clearing leaves no handler.
  item.OnChange = [](rtl::TObject*) {};
  // A lambda was assigned just before, so a false HasCode does not mean that the event has no
  // handler.
  EXPECT_FALSE(rtl::GetMethodProp(&item, ev).HasCode());
  rtl::SetMethodProp(&item, ev, rtl::TMethod{});
  EXPECT_FALSE(static_cast<bool>(item.OnChange));
}

TEST(Rtti, FieldsWithVisibilityNearestClassFirst) {
  std::vector<std::pair<std::string, rtl::TMemberVisibility>> got;
  for (auto* f : TItem::StaticClass()->Fields()) got.emplace_back(f->Name, f->Visibility);
  using V = rtl::TMemberVisibility;
  // Fields keep their registration order, with the class's own before the inherited hidden_. The
  // property "calls" adds no second entry.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, V>>{
                     {"calls", V::mvPrivate}, {"Count", V::mvPublic}, {"hidden_", V::mvProtected}}));
  TItem item;
  item.calls = 4;
  // Index 0 relies on the order checked above. The field is private, yet it can be read:
  // visibility is reported here, not enforced.
  EXPECT_EQ(rtl::GetValue(&item, *TItem::StaticClass()->Fields()[0]).ToString(), "4");
}

TEST(Rtti, CreationByRegisteredName) {
  struct Case {
    const char* name;
    rtl::TCreateWay way;
  };
  // Classes are found by bare name and by name with the unit in front, and each way of creation
  // has at least one row.
  for (const Case& k : std::initializer_list<Case>{{"TItem", rtl::TCreateWay::Plain},
                                                  {"x.test.TItem", rtl::TCreateWay::Plain},
                                                  {"TPart", rtl::TCreateWay::Component},
                                                  {"TRow", rtl::TCreateWay::CollectionItem},
                                                  {"TStringList", rtl::TCreateWay::Plain}}) {
    rtl::TClass c = rtl::FindClass(k.name);
    ASSERT_NE(c, nullptr) << k.name;
    EXPECT_EQ(c->CreateWay, k.way) << k.name;
    // The new object belongs to the caller, so the unique_ptr deletes it.
    std::unique_ptr<rtl::TObject> obj(rtl::CreateInstance(c));
    ASSERT_NE(obj, nullptr) << k.name;
    EXPECT_EQ(obj->ClassType(), c);
  }
  std::unique_ptr<rtl::TObject> part(rtl::CreateInstance(rtl::FindClass("TPart")));
  // Creation by name passes no owner, so no other component will free the part.
  EXPECT_EQ(static_cast<TPart*>(part.get())->Owner(), nullptr);
  std::unique_ptr<rtl::TObject> row(rtl::CreateInstance(rtl::FindClass("TRow")));
  EXPECT_EQ(static_cast<TRow*>(row.get())->Collection(), nullptr);

  EXPECT_EQ(rtl::FindClass("TNeverRegistered"), nullptr);
  EXPECT_EQ(rtl::CreateInstance(nullptr), nullptr);
  EXPECT_EQ(rtl::CreateInstance(TAbstractThing::StaticClass()), nullptr);  // not creatable
  EXPECT_EQ(rtl::CreateInstance(TBase::StaticClass()), nullptr);           // creation is not inherited
}

TEST(Rtti, GenericInstantiationsAreNamedAndKnowTheirElements) {
  // The name is built from the qualified name of the element type, so same-named classes from
  // different units give different list names.
  EXPECT_EQ(rtl::TObjectList<TItem>::StaticClass()->Name, "TObjectList<x.test.TItem>");
  EXPECT_EQ(rtl::TObjectList<TItem>::StaticClass()->Parent->Name, "TList<x.test.TItem>");
  EXPECT_EQ(rtl::TList<int32_t>::StaticClass()->Name, "TList<System.Integer>");
  EXPECT_EQ(rtl::TList<std::string>::StaticClass()->Name, "TList<System.string>");
  EXPECT_EQ(rtl::TList<double>::StaticClass()->Name, "TList<System.Double>");
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments. The value type TSub* appears under its class name, without the pointer.
  EXPECT_EQ((rtl::TObjectDictionary<std::string, TSub*>::StaticClass()->Name),
            "TObjectDictionary<System.string,x.test.TSub>");
  EXPECT_NE(rtl::FindClass("TObjectList<x.test.TItem>"), nullptr);

  rtl::TObjectList<TItem> items;
  // This view has one add method for each kind of element and no static element type, so a
  // mismatch shows up only at run time, as EListError.
  rtl::IGenericList& g = items;
  EXPECT_EQ(g.ElementKind(), rtl::TElementKind::Object);
  EXPECT_EQ(g.ElementClass(), TItem::StaticClass());
  g.AddObject(new TItem);
  EXPECT_THROW(g.AddObject(new TSub), rtl::EListError);  // refused and freed
  EXPECT_THROW(g.AddString("x"), rtl::EListError);
  // The refused additions left no entry behind.
  EXPECT_EQ(g.Count(), 1);

  rtl::TList<int32_t> ints;
  static_cast<rtl::IGenericList&>(ints).AddInteger(5);
  EXPECT_EQ(ints[0], 5);
  EXPECT_EQ(static_cast<rtl::IGenericList&>(ints).ElementKind(), rtl::TElementKind::Integer);

  rtl::TObjectDictionary<std::string, TSub*> dict;
  rtl::IGenericDictionary& d = dict;
  d.AddObject("b", new TSub);
  d.AddObject("a", new TSub);
  d.AddObject("b", new TSub);  // replaces and frees the old value
  std::vector<std::string> keys;
  d.ForEachObject([&](const std::string& k, rtl::TObject*) { keys.push_back(k); });
  // "b" went in first, and replacing its value later did not move it behind "a".
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));  // insertion order
}

TEST(Rtti, ClassesMayReferToThemselves) {
  rtl::TClass c = TNode::StaticClass();
  // The property's type leads back to the very descriptor that holds the property, so code that
  // follows such types recursively must expect cycles.
  EXPECT_EQ(c->FindProperty("Next")->Type->ClassType, c);
  EXPECT_EQ(c->FindProperty("Children")->TypeName(), "TObjectList<x.test.TNode>");
}

TEST(Rtti, ComponentsOwnTheirChildren) {
  auto* root = new TPart(nullptr);
  // Passing root makes it the owner, so the test deletes root alone.
  auto* child = new TPart(root);
  child->SetName("Child");
  EXPECT_EQ(root->FindComponent("child"), child);
  // TPart registers no members, so this finds the property inherited from TComponent.
  EXPECT_EQ(rtl::GetPropValue(child, "Name").AsString(), "Child");
  delete root;  // frees the child; ASan would see a leak or a double free otherwise
}

TEST(Rtti, CollectionsMakeItemsOfTheirClassAndAssign) {
  // The collection is given its item class as a descriptor, and Add makes items from it. The class
  // therefore has to be registered with collectionItem().
  rtl::TCollection a(TRow::StaticClass()), b(TRow::StaticClass());
  auto* r = static_cast<TRow*>(a.Add());
  ASSERT_NE(r, nullptr);
  r->Cells = 3;
  EXPECT_EQ(r->Index(), 0);
  b.Assign(&a);
  ASSERT_EQ(b.Count(), 1);
  // TRow has no copying code of its own, so the 3 arrives through what its base classes do with
  // the registered members.
  EXPECT_EQ(static_cast<TRow*>(b.Items(0))->Cells, 3);
  delete r;  // leaves its collection
  // The item removed itself on destruction, so the collection's destructor will not delete it a
  // second time.
  EXPECT_EQ(a.Count(), 0);
}

class Watcher : public rtl::IDestroyObserver {
 public:
  // Drops all remaining registrations, since an object destroyed later would otherwise call an
  // observer that no longer exists.
  ~Watcher() { rtl::TLifetime::ForgetObserver(this); }
  // Keeps the address as an identity only; the object is going away and must not be used through
  // it later.
  void ObjectDestroyed(const rtl::TObject* obj) override { gone.push_back(obj); }
  std::vector<const rtl::TObject*> gone;
};

TEST(Rtti, LifetimeNotificationTellsObserversOnce) {
  Watcher w;
  auto* a = new TSub;
  auto* b = new TSub;
  rtl::TLifetime::Observe(a, &w);
  // Registering the same pair again must not lead to a second notice.
  rtl::TLifetime::Observe(a, &w);
  rtl::TLifetime::Observe(b, &w);
  // Ends the watch on b alone; a stays observed.
  rtl::TLifetime::Forget(b, &w);
  const rtl::TObject* ida = a;
  delete a;
  delete b;
  EXPECT_EQ(w.gone, std::vector<const rtl::TObject*>{ida});
}

}  // namespace rttitest
