// Type tests, the object factory, colours and class names.
#include <gtest/gtest.h>

#include "korvane/json/persistence.h"
#include "persistence_model.h"
#include "korvane/rtl/value.h"

namespace ptest {
namespace {

using xjson::XPersistence;

TEST(PersistenceTypes, ClassTestsByNameAndAncestry) {
  rtl::TClass ints = rtl::TList<int32_t>::StaticClass();
  EXPECT_EQ(ints->Name, "TList<System.Integer>");
  // The element name is compared without regard to case and without its unit: "integer" matches
  // System.Integer.
  EXPECT_TRUE(XPersistence::IsGenericList(ints, "integer"));
  EXPECT_FALSE(XPersistence::IsGenericList(ints, "String"));
  // Without an element name any generic list passes, and TObjectList counts as one.
  EXPECT_TRUE(XPersistence::IsGenericList(rtl::TObjectList<TStringHolder>::StaticClass()));
  // The plain list is the reverse case: a list by its name, but not a generic one.
  EXPECT_FALSE(XPersistence::IsGenericList(xjson::TPlainList::StaticClass()));
  EXPECT_TRUE(XPersistence::IsList(xjson::TPlainList::StaticClass()));
  EXPECT_FALSE(XPersistence::IsList(ints));  // "TList<...>" is not "TList"

  using Dict = rtl::TObjectDictionary<std::string, TSub*>;
  EXPECT_TRUE(XPersistence::IsGenericDictionary(Dict::StaticClass()));
  EXPECT_FALSE(XPersistence::IsGenericDictionary(ints));

  rtl::TClass rows = rtl::TCollection::StaticClass();
  EXPECT_TRUE(XPersistence::IsDescendingClass(rows, {"TCollection"}));
  // Unlike the element name above, ancestor names are compared with case.
  EXPECT_FALSE(XPersistence::IsDescendingClass(rows, {"tcollection"}));
  // A null class is a valid question and gets false, so callers need no check of their own.
  EXPECT_FALSE(XPersistence::IsDescendingClass(nullptr, {"TObject"}));
  EXPECT_TRUE(XPersistence::IsCollection(rows));
  EXPECT_TRUE(XPersistence::IsComponent(rtl::TComponent::StaticClass()));
  EXPECT_FALSE(XPersistence::IsComponent(nullptr));
  EXPECT_TRUE(XPersistence::IsStrings(rtl::TStringList::StaticClass()));
  EXPECT_TRUE(XPersistence::IsBitmap(xjson::TBitmap::StaticClass()));
  EXPECT_TRUE(XPersistence::IsFont(xjson::TFont::StaticClass()));
  EXPECT_FALSE(XPersistence::IsControl(TItem::StaticClass()));

  // These tests take the name of a type, because the kind of a colour property is just an integer,
  // as the next test shows.
  for (const char* n : {"TAlphaColor", "TColor", "TGraphicsColor"}) EXPECT_TRUE(XPersistence::IsColor(n)) << n;
  EXPECT_FALSE(XPersistence::IsColor("Integer"));
  EXPECT_TRUE(XPersistence::IsDateTime("TDateTime"));
  EXPECT_TRUE(XPersistence::IsDate("TDate"));
  EXPECT_TRUE(XPersistence::IsTime("TTime"));
  EXPECT_TRUE(XPersistence::IsStrokeKind("XGraphicsStrokeKind"));
  EXPECT_TRUE(XPersistence::IsFillKind("XGraphicsFillKind"));
}

TEST(PersistenceTypes, PropertyTests) {
  rtl::TClass c = TPanel::StaticClass();
  const rtl::TPropInfo* wo = c->FindProperty("WriteOnly");
  const rtl::TPropInfo* ro = c->FindProperty("ReadOnly");
  EXPECT_TRUE(XPersistence::IsWriteOnly(wo));
  EXPECT_FALSE(XPersistence::IsReadOnly(wo));
  EXPECT_TRUE(XPersistence::IsReadOnly(ro));
  // The kind alone cannot tell a colour from a number; only the type name beside it does.
  EXPECT_EQ(XPersistence::GetPropInfoType(c->FindProperty("Color")), rtl::tkInteger);
  EXPECT_EQ(XPersistence::GetPropInfoTypeName(c->FindProperty("Color")), "TAlphaColor");
  EXPECT_EQ(XPersistence::GetPropInfoDataTypeInfoClassType(c->FindProperty("Font")), xjson::TFont::StaticClass());

  TPanel panel;
  const rtl::TPropInfo* ref = c->FindProperty("Ref");
  // Ref holds null, so an object can be put there. Font already holds its own object, which is not
  // to be replaced.
  EXPECT_TRUE(XPersistence::IsAssignableProperty(&panel, ref));  // nothing held
  EXPECT_FALSE(XPersistence::IsAssignableProperty(&panel, c->FindProperty("Font")));
  EXPECT_FALSE(XPersistence::IsAssignableProperty(&panel, c->FindProperty("Big")));  // not a class
  rtl::TComponent comp(nullptr);
  panel.Comp = &comp;
  // The switch is process-wide, so its value is kept and put back. The checks between are EXPECTs,
  // which do not leave the function, so the last line is reached even when one fails.
  const bool saved = xjson::gExcludeComponents;
  xjson::gExcludeComponents = false;
  EXPECT_FALSE(XPersistence::IsAssignableProperty(&panel, c->FindProperty("Comp")));
  // A component that is already held may be replaced only while components are excluded, the mode
  // in which the text names a component instead of describing it.
  xjson::gExcludeComponents = true;
  EXPECT_TRUE(XPersistence::IsAssignableProperty(&panel, c->FindProperty("Comp")));
  xjson::gExcludeComponents = saved;

  rtl::TStringList names;
  // Each call adds to the list without clearing it. The enumeration gives three names, the set
  // gives the three of its element type and the integer gives none, which makes six.
  XPersistence::GetEnumValues(names, TItem::StaticClass()->FindProperty("Kind"));
  XPersistence::GetEnumValues(names, TItem::StaticClass()->FindProperty("Flags"));
  XPersistence::GetEnumValues(names, TItem::StaticClass()->FindProperty("Count"));  // neither: nothing
  EXPECT_EQ(names.CommaText(), "kOne,kTwo,kThree,kOne,kTwo,kThree");
  // Ordinals count from zero, so 1 is the second name.
  EXPECT_EQ(XPersistence::GetEnumName(TItem::StaticClass()->FindProperty("Kind")->Type, 1), "kTwo");
}

TEST(PersistenceTypes, FactoryMakesRegisteredClassesAndNamesEveryRefusal) {
  std::unique_ptr<rtl::TObject> sub(XPersistence::CreateObject("TSub", nullptr));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->ClassName(), "TSub");
  // With a base class given, the made class must descend from it; TComponent does descend from
  // TPersistent.
  std::unique_ptr<rtl::TObject> comp(XPersistence::CreateObject("TComponent", rtl::TPersistent::StaticClass()));
  EXPECT_NE(comp, nullptr);
  std::unique_ptr<rtl::TObject> row(XPersistence::CreateObject("TRow", nullptr));
  // A collection item made by the factory belongs to no collection, so this must be null and not
  // some leftover pointer.
  EXPECT_EQ(static_cast<TRow*>(row.get())->Collection(), nullptr);

  struct Case {
    const char* name;
    rtl::TClass base;
    const char* message;
  };
  // A null base skips the ancestry test, so each row fails for one reason: unknown name, wrong
  // ancestor, or a class that is known but cannot be made.
  for (const Case& k : std::initializer_list<Case>{
           {"TNoSuchThing", nullptr, "Type \"TNoSuchThing\" not found"},
           {"TSub", TItem::StaticClass(), "Type \"TSub\" does not inherit from TItem"},
           {"XPersistence", nullptr, "Type \"XPersistence\" not supported"},  // not persistent
           {"TCollection", nullptr, "Type \"TCollection\" not supported"}}) {  // no way to make it
    try {
      // If a call does not throw, its object is freed and the next line reports the row.
      delete XPersistence::CreateObject(k.name, k.base);
      ADD_FAILURE() << k.name;
    } catch (const xjson::EXReaderException& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
  }
}

// Colours hold alpha, red, green and blue from the highest byte down. The text form has no alpha,
// so 0x00ABCDEF is written as "#ABCDEF" and comes back as 0xFFABCDEF.
TEST(PersistenceTypes, Colours) {
  EXPECT_EQ(xjson::ColorToHTMLEx(0xFF102030u), "#102030");
  EXPECT_EQ(xjson::ColorToHTMLEx(0x00ABCDEFu), "#ABCDEF");
  struct Case {
    const char* html;
    uint32_t color;
  };
  // The text is read in pairs after its first character. "#10203" gives 10 and 20 and then a lone
  // 3, which is dropped, so blue is 0 and the result is 0xFF102000.
  for (const Case& k : std::initializer_list<Case>{{"#102030", 0xFF102030u},
                                                  {"#ABCDEF", 0xFFABCDEFu},
                                                  {"x102030", 0xFF102030u},  // the first character is not examined
                                                  {"#1020", 0xFF102000u},    // missing pair counts 0
                                                  {"#10203", 0xFF102000u},   // so does half a pair
                                                  {"", 0xFF000000u},
                                                  {"#0a0000", 0xFF2A0000u}}) {  // 'a' counts 42
    EXPECT_EQ(xjson::HTMLToColorEx(k.html), k.color) << k.html;
  }
  EXPECT_EQ(xjson::GetColorRed(0xFF102030u), 0x10);
  EXPECT_EQ(xjson::GetColorGreen(0xFF102030u), 0x20);
  EXPECT_EQ(xjson::GetColorBlue(0xFF102030u), 0x30);
}

TEST(PersistenceTypes, CleanClass) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The result is what stands between the angle brackets, cut after its last dot:
  // x.ws.shared.twsMessage becomes twsMessage. If a bracket is missing or nothing stands between
  // them, the result is empty.
  for (const Case& k : std::initializer_list<Case>{{"TObjectList<x.ws.shared.twsMessage>", "twsMessage"},
                                                  {"TObjectList<TFoo>", "TFoo"},
                                                  {"TFoo", ""},
                                                  {"TList<System.Integer", ""},
                                                  {"TList<>", ""}}) {
    EXPECT_EQ(xjson::qeCleanClass(k.in), k.out) << k.in;
  }
}

}  // namespace
}  // namespace ptest
