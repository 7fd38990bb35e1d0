// Properties found by name through the class's name index, and read and written through the
// entry points the builder chose for each member.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "korvane/rtl/rtti.h"
#include "korvane/rtl/value.h"

namespace lookuptest {

class TWide : public rtl::TObject {
  RTTI_DECLARE(TWide)
  int32_t A = 0;
  int32_t Count = 0;
  int16_t Small = 0;
  uint8_t Byte = 0;
  int64_t VeryLongPropertyName1 = 0;
  int64_t VeryLongPropertyName2 = 0;
  double Ratio = 0;
  bool Flag = false;
  std::string Text;
  int32_t Hidden = 0;
  int32_t GetTwice() const { return Count * 2; }
  void SetOnly(int32_t v) { Count = v; }
};

class TNarrow : public TWide {
  RTTI_DECLARE(TNarrow)
  int32_t Own = 0;
};

RTTI_CLASS(TWide, rtl::TObject, "x.lookup", [](auto& c) {
  c.published("A", &TWide::A)
      .published("Count", &TWide::Count)
      .published("Small", &TWide::Small)
      .published("Byte", &TWide::Byte)
      .published("VeryLongPropertyName1", &TWide::VeryLongPropertyName1)
      .published("VeryLongPropertyName2", &TWide::VeryLongPropertyName2)
      .published("Ratio", &TWide::Ratio)
      .published("Flag", &TWide::Flag)
      .published("Text", &TWide::Text)
      .published_ro("ReadOnly", &TWide::Count)
      .published("Twice", &TWide::GetTwice)
      .template published_wo<int32_t>("WriteOnly", &TWide::SetOnly)
      .property("Hidden", &TWide::Hidden, rtl::TMemberVisibility::mvPublic)
      .property("ÄUmlaut", &TWide::A, rtl::TMemberVisibility::mvPublic);
})

RTTI_CLASS(TNarrow, TWide, "x.lookup", [](auto& c) {
  c.published("Own", &TNarrow::Own).published("count", &TNarrow::Own);  // hides the parent's
})

TEST(PropertyLookup, FindsEveryNameWhateverTheAsciiCase) {
  rtl::TClass cls = TWide::StaticClass();
  struct Case {
    const char* asked;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {"A", "A"},
      {"a", "A"},
      {"count", "Count"},
      {"COUNT", "Count"},
      {"Coun", nullptr},
      {"Counts", nullptr},
      {"", nullptr},
      {"verylongpropertyname1", "VeryLongPropertyName1"},
      {"VERYLONGPROPERTYNAME2", "VeryLongPropertyName2"},
      {"VeryLongPropertyName3", nullptr},  // differs after the first eight bytes only
      {"VeryLongPropertyName", nullptr},
      {"Hidden", "Hidden"},                // public ones are found by default
      {"äUmlaut", nullptr},                // case is folded for ASCII letters only
      {"ÄUMLAUT", "ÄUmlaut"},
      {"_ount", nullptr},
      {"Readonly", "ReadOnly"},
  };
  for (const Case& c : cases) {
    const rtl::TPropInfo* p = cls->FindProperty(c.asked);
    if (!c.found) {
      EXPECT_EQ(p, nullptr) << c.asked;
    } else {
      ASSERT_NE(p, nullptr) << c.asked;
      EXPECT_EQ(p->Name, c.found) << c.asked;
    }
  }
  EXPECT_EQ(cls->FindProperty(std::string_view("A\0", 2)), nullptr);
}

TEST(PropertyLookup, CaseSensitiveAndPublishedOnlyAsked) {
  rtl::TClass cls = TWide::StaticClass();
  EXPECT_NE(cls->FindProperty("Count", true), nullptr);
  EXPECT_EQ(cls->FindProperty("count", true), nullptr);
  EXPECT_EQ(cls->FindProperty("Hidden", false, false), nullptr);
  EXPECT_NE(cls->FindProperty("Hidden", false, true), nullptr);
}

TEST(PropertyLookup, NearestClassHidesTheAncestorsName) {
  rtl::TClass cls = TNarrow::StaticClass();
  const rtl::TPropInfo* p = cls->FindProperty("COUNT");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Owner, cls);
  EXPECT_NE(cls->FindProperty("Ratio"), nullptr);  // inherited
  EXPECT_NE(cls->FindProperty("own"), nullptr);
  TNarrow n;
  rtl::SetOrdProp(&n, *p, 9);
  EXPECT_EQ(n.Own, 9);
  EXPECT_EQ(n.Count, 0);
}

TEST(PropertyLookup, EveryClassesIndexIsBuiltOnceWhateverThreadAsksFirst) {
  std::vector<std::thread> threads;
  std::vector<const rtl::TPropInfo*> found(4, nullptr);
  for (size_t t = 0; t < found.size(); ++t)
    threads.emplace_back([&, t] { found[t] = TNarrow::StaticClass()->FindProperty("verylongpropertyname2"); });
  for (auto& t : threads) t.join();
  for (const rtl::TPropInfo* p : found) EXPECT_EQ(p, found[0]);
  EXPECT_NE(found[0], nullptr);
}

TEST(PropertyAccess, OrdinalFieldsOfEveryWidthReadAndWrittenDirectly) {
  TWide w;
  rtl::TClass cls = TWide::StaticClass();
  rtl::SetOrdProp(&w, *cls->FindProperty("Small"), -300);
  rtl::SetOrdProp(&w, *cls->FindProperty("Byte"), 255);
  rtl::SetOrdProp(&w, *cls->FindProperty("VeryLongPropertyName1"), int64_t{1} << 40);
  rtl::SetOrdProp(&w, *cls->FindProperty("Flag"), 1);
  EXPECT_EQ(w.Small, -300);
  EXPECT_EQ(w.Byte, 255);
  EXPECT_EQ(w.VeryLongPropertyName1, int64_t{1} << 40);
  EXPECT_TRUE(w.Flag);
  EXPECT_EQ(rtl::GetOrdProp(&w, *cls->FindProperty("Small")), -300);
  EXPECT_EQ(rtl::GetOrdProp(&w, *cls->FindProperty("Byte")), 255);
  EXPECT_EQ(rtl::GetValue(&w, *cls->FindProperty("Flag")).ToString(), "True");
  rtl::SetValue(&w, *cls->FindProperty("Small"), rtl::TValue::From(7.9));  // floats truncate
  EXPECT_EQ(w.Small, 7);
}

TEST(PropertyAccess, WhatAMemberDoesNotAllowRaisesAsBefore) {
  TWide w;
  rtl::TClass cls = TWide::StaticClass();
  const rtl::TPropInfo& ro = *cls->FindProperty("ReadOnly");
  const rtl::TPropInfo& wo = *cls->FindProperty("WriteOnly");
  const rtl::TPropInfo& text = *cls->FindProperty("Text");
  const rtl::TPropInfo& twice = *cls->FindProperty("Twice");
  EXPECT_THROW(rtl::SetOrdProp(&w, ro, 1), rtl::EPropertyError);
  EXPECT_THROW(rtl::SetValue(&w, ro, rtl::TValue::From(1)), rtl::EPropertyError);
  EXPECT_THROW(rtl::SetOrdProp(&w, twice, 1), rtl::EPropertyError);
  EXPECT_THROW(rtl::GetOrdProp(&w, wo), rtl::EPropertyError);
  EXPECT_THROW(rtl::GetValue(&w, wo), rtl::EPropertyError);
  EXPECT_THROW(rtl::GetOrdProp(&w, text), rtl::EPropertyError);    // a text is no ordinal
  EXPECT_THROW(rtl::SetFloatProp(&w, text, 1.0), rtl::EPropertyError);
  rtl::SetOrdProp(&w, wo, 21);
  EXPECT_EQ(rtl::GetOrdProp(&w, twice), 42);
  EXPECT_EQ(rtl::GetOrdProp(&w, ro), 21);
  try {
    rtl::GetOrdProp(&w, wo);
  } catch (const rtl::EPropertyError& e) {
    EXPECT_EQ(std::string(e.what()), "Property WriteOnly is write-only");
  }
}

// A class whose TObject base does not come first: its own members can lie before the base
// the calls are given, at a negative distance.
struct TLeading {
  virtual ~TLeading() = default;
  int64_t Lead = 0;
  double Weight = 0;
};

class TBehind : public TLeading, public TWide {
  RTTI_DECLARE(TBehind)
  int32_t Tail = 0;
};

RTTI_CLASS(TBehind, TWide, "x.lookup", [](auto& c) {
  c.published("Lead", &TBehind::Lead).published("Weight", &TBehind::Weight).published("Tail", &TBehind::Tail);
})

// Plain int32_t, int64_t and double members are reached through the place learnt from the
// first object: every later object, of the class or one derived from it, must get its own.
TEST(PropertyAccess, LearntPlacesServeEveryObjectOfTheClass) {
  struct Case {
    const char* name;
    int64_t value;   // ordinal written and read back
    int64_t stored;  // what the member holds afterwards
  };
  const Case cases[] = {
      {"A", -7, -7},
      {"Count", (int64_t{1} << 32) + 5, 5},  // an int32_t member keeps the low 32 bits, as before
      {"VeryLongPropertyName2", int64_t{1} << 40, int64_t{1} << 40},
      {"Lead", -(int64_t{1} << 50), -(int64_t{1} << 50)},
      {"Tail", 123, 123},
  };
  rtl::TClass cls = TBehind::StaticClass();
  for (const Case& c : cases) {
    const rtl::TPropInfo& prop = *cls->FindProperty(c.name);
    for (int round = 0; round < 3; ++round) {  // the first round learns, the others use it
      TBehind a, b;
      rtl::SetOrdProp(&a, prop, c.value);
      rtl::SetOrdProp(&b, prop, c.value + 1);
      EXPECT_EQ(rtl::GetOrdProp(&a, prop), c.stored) << c.name << " round " << round;
      EXPECT_EQ(rtl::GetOrdProp(&b, prop), c.stored + 1) << c.name << " round " << round;
      EXPECT_EQ(rtl::GetValue(&a, prop).AsOrdinal(), c.stored) << c.name;
    }
    EXPECT_NE(prop.Slot.load() & 15, rtl::fsNone) << c.name;
  }
  TBehind a, b;
  const rtl::TPropInfo& weight = *cls->FindProperty("Weight");
  const rtl::TPropInfo& ratio = *cls->FindProperty("Ratio");
  for (int round = 0; round < 2; ++round) {
    rtl::SetFloatProp(&a, weight, 0.25);
    rtl::SetFloatProp(&b, weight, -1.5);
    rtl::SetFloatProp(&a, ratio, 3.5);
    EXPECT_EQ(a.Weight, 0.25);
    EXPECT_EQ(b.Weight, -1.5);
    EXPECT_EQ(rtl::GetFloatProp(&b, weight), -1.5);
    EXPECT_EQ(rtl::GetFloatProp(&a, ratio), 3.5);
    EXPECT_EQ(b.Ratio, 0.0);
  }
  EXPECT_EQ(a.Lead, 0);  // nothing written through one place landed in another member
  EXPECT_EQ(a.Tail, 0);
  EXPECT_EQ(a.Count, 0);
}

TEST(PropertyAccess, AReadOnlyMemberLearnsNoPlaceAndStillRaisesOnWrite) {
  TWide w;
  w.Count = 4;
  const rtl::TPropInfo& ro = *TWide::StaticClass()->FindProperty("ReadOnly");
  EXPECT_EQ(rtl::GetOrdProp(&w, ro), 4);
  EXPECT_EQ(rtl::GetOrdProp(&w, ro), 4);
  EXPECT_EQ(ro.Slot.load(), 0);
  EXPECT_THROW(rtl::SetOrdProp(&w, ro, 1), rtl::EPropertyError);
  EXPECT_EQ(w.Count, 4);
}

// A member put together by hand, not by the builder, keeps the checked entry points.
TEST(PropertyAccess, HandMadeMemberGoesThroughTheCheckedForms) {
  rtl::TMemberInfo m;
  m.Name = "Loose";
  m.Type = rtl::TypeTraits<int32_t>::Info();
  TWide w;
  EXPECT_THROW(rtl::GetOrdProp(&w, m), rtl::EPropertyError);  // not readable
  EXPECT_THROW(rtl::SetValue(&w, m, rtl::TValue::From(1)), rtl::EPropertyError);
}

}  // namespace lookuptest
