// Property listing for exclusion lists, and the list of texts the serializer reads arrays
// into.
#include <gtest/gtest.h>

#include "log/sent_capture.h"
#include "korvane/serial/rtti_props.h"
#include "serial/sample_classes.h"
#include "korvane/serial/serializer_options.h"
#include "korvane/serial/xlist_string.h"

namespace {

using serial::aRTTI;

TEST(RttiProps, GetPropsListsEveryPropertyOfTheClass) {
  sample::TSample s;
  EXPECT_EQ(aRTTI().GetProps(nullptr), nullptr);
  // The RTTI helper itself is an object too, but it gives no list, just as a null object does.
  EXPECT_EQ(aRTTI().GetProps(&aRTTI()), nullptr);
  auto names = aRTTI().GetProps(&s);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->Get(0), "Name");
  EXPECT_GE(names->IndexOf("onChange"), 0);  // events too
  EXPECT_GE(names->IndexOf("Secret"), 0);    // and public ones
  // The 17 published properties of TSample plus the public Secret. A property added to the sample
  // class changes this number.
  EXPECT_EQ(names->Count(), 18);
}

TEST(RttiProps, GetPropsRWalksNestedClassesAndStopsAtCycles) {
  testlog::TSentCapture cap;
  sample::TNode n;
  auto paths = aRTTI().GetPropsR(&n);
  // The class of Next is TNode, which is already being walked, so the path is listed but not
  // entered. Without that stop the names would grow as Next.Next.Next without end.
  EXPECT_EQ(paths->ToVector(), (std::vector<std::string>{"Label", "Next"}));  // Next leads back to TNode

  sample::TSample s;
  paths = aRTTI().GetPropsR(&s);
  EXPECT_LT(paths->IndexOf("onChange"), 0);  // events are left out here
  EXPECT_LT(paths->IndexOf("Secret"), 0);    // published only
  EXPECT_GE(paths->IndexOf("Child.Value"), 0);
  EXPECT_GE(paths->IndexOf("App.Tag"), 0);
  EXPECT_GE(cap.Matching("DoType Child = serial.sample.TItem").size(), 1u);
  // A null object gives an empty list here, whereas GetProps gives a null pointer, so callers of
  // the two must check differently.
  EXPECT_EQ(aRTTI().GetPropsR(nullptr)->Count(), 0);
}

TEST(RttiProps, GetPropValGivesTheStandardText) {
  sample::TSample s;
  s.Count = 12;
  s.Shade = sample::shMedium;
  // The property is found although the case differs. An unknown name and a null object both give
  // an empty text, so the result cannot tell them from an empty value.
  EXPECT_EQ(aRTTI().GetPropVal(&s, "count"), "12");
  EXPECT_EQ(aRTTI().GetPropVal(&s, "Shade"), "shMedium");
  EXPECT_EQ(aRTTI().GetPropVal(&s, "nosuch"), "");
  EXPECT_EQ(aRTTI().GetPropVal(nullptr, "Count"), "");
}

TEST(SerializerOptions, Defaults) {
  serial::tSerializeroptions o;
  // Both the contents and the order matter: the lists are kept sorted, and their entries are in
  // small letters.
  EXPECT_EQ(o.ExProps()->ToVector(), (std::vector<std::string>{"beginscenescount", "canvas"}));
  EXPECT_EQ(o.ExClasses()->ToVector(), (std::vector<std::string>{"tapplication", "tcanvas", "tcanvasd2d", "tobservers"}));
  EXPECT_EQ(o.ExFields()->ToVector(), (std::vector<std::string>{"m", "v"}));
  EXPECT_TRUE(o.ExRecs()->Empty());
  EXPECT_TRUE(o.fUnique);
  EXPECT_FALSE(o.fLevelpublic || o.fLogErrors || o.fLogInfo || o.fIncErrors || o.fIncEx);
  o.ExProps()->Add("CANVAS");  // sorted, case ignored, duplicates ignored
  EXPECT_EQ(o.ExProps()->Count(), 2);
  o.ExAll();  // no object: nothing
  EXPECT_EQ(o.ExProps()->Count(), 2);
}

TEST(SerializerOptions, IsAllowedLogsOnlyAllowedNames) {
  testlog::TSentCapture cap;
  serial::tSerializeroptions o;
  EXPECT_FALSE(o.isAlllowed("Canvas"));
  EXPECT_TRUE(o.isAlllowed("Width"));
  // Only Width leaves a line. The refused Canvas is silent, so the captured list has exactly one
  // entry.
  EXPECT_EQ(cap.Matching(" allowed"), std::vector<std::string>{" allowed = Width"});
}

// Add returns a position, or -1 when a duplicate is dropped, which dupError does as well without
// raising. Sorted adds of c, a, b return 0, 0, 1, because each goes to its place among those
// already there. With dupAccept an equal text returns the place of the one already present: x, y,
// x gives 0, 1, 0 although the last x is stored at the end.
TEST(XListString, AddFollowsTheDuplicateAndSortSettings) {
  struct Case {
    rtl::TDuplicates dup;
    bool sorted;
    bool ignoreCase;
    std::vector<std::string> adds;
    std::vector<int> results;
    std::vector<std::string> items;
  } cases[] = {
      {rtl::dupIgnore, false, false, {"b", "a", "b", "B"}, {0, 1, -1, 2}, {"b", "a", "B"}},
      {rtl::dupIgnore, false, true, {"b", "B"}, {0, -1}, {"b"}},
      {rtl::dupError, false, false, {"x", "x"}, {0, -1}, {"x"}},
      {rtl::dupAccept, false, false, {"x", "y", "x"}, {0, 1, 0}, {"x", "y", "x"}},
      {rtl::dupIgnore, true, false, {"c", "a", "b", "a"}, {0, 0, 1, -1}, {"a", "b", "c"}},
      {rtl::dupIgnore, true, true, {"b", "C", "a"}, {0, 1, 0}, {"a", "b", "C"}},
      {rtl::dupAccept, true, true, {"b", "A", "a"}, {0, 0, 0}, {"A", "a", "b"}},
  };
  for (const auto& c : cases) {
    serial::TXListString l(c.dup, c.sorted, c.ignoreCase);
    std::vector<int> results;
    for (const auto& a : c.adds) results.push_back(l.Add(a));
    EXPECT_EQ(results, c.results);
    // Reads the items through the iterators, so stored order is checked as well as the returned
    // positions.
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()), c.items);
  }
  EXPECT_EQ(serial::TXListString::StaticClass()->Name, "TXListString");
}

}  // namespace
