// TStringList: name=value lines, sorting, duplicates, case rules, comma and line text.
#include <gtest/gtest.h>

#include "korvane/rtl/strings.h"

namespace {

// Each lookup compares the name before the first "=" and ignores case, so "port" finds
// "Port=7337".
TEST(StringList, NameValueLines) {
  rtl::TStringList sl;
  sl.Add("Host=alpha");
  sl.Add("Port=7337");
  sl.Add("plain line");
  EXPECT_EQ(sl.IndexOfName("port"), 1);  // case ignored by default
  EXPECT_EQ(sl.Values("HOST"), "alpha");
  EXPECT_EQ(sl.Values("missing"), "");
  // "plain line" has no "=", so its name is empty, though the line still counts and keeps index 2.
  EXPECT_EQ(sl.Names(2), "");
  // Changing a known name rewrites its line in place, so Port stays at index 1.
  sl.SetValue("Port", "1");
  EXPECT_EQ(sl[1], "Port=1");
  // An unknown name is added at the end. The line splits at its first "=", so "New=x=y" gives the
  // value "x=y".
  sl.SetValue("New", "x=y");
  EXPECT_EQ(sl[3], "New=x=y");
  EXPECT_EQ(sl.ValueFromIndex(3), "x=y");
  sl.SetValue("Host", "");  // an empty value removes the line
  EXPECT_EQ(sl.IndexOfName("Host"), -1);
  EXPECT_EQ(sl.Count(), 3);
}

TEST(StringList, SortedDuplicatesAndCase) {
  // The arguments are the duplicate rule, the sorted flag and the case-sensitive flag.
  rtl::TStringList ignore(rtl::dupIgnore, true, false);
  EXPECT_EQ(ignore.Add("b"), 0);
  // In a sorted list Add returns the place the line took: "a" goes in at 0 and pushes "b" to 1,
  // the index the refused "B" gets back below.
  EXPECT_EQ(ignore.Add("a"), 0);
  EXPECT_EQ(ignore.Add("B"), 1);  // same as "b" without regard to case: ignored
  EXPECT_EQ(ignore.Count(), 2);
  EXPECT_EQ(ignore.IndexOf("A"), 0);

  rtl::TStringList accept(rtl::dupAccept, true, false);
  accept.Add("b");
  accept.Add("b");
  EXPECT_EQ(accept.Count(), 2);

  rtl::TStringList error(rtl::dupError, true, false);
  error.Add("b");
  EXPECT_THROW(error.Add("B"), rtl::EStringListError);

  rtl::TStringList cs(rtl::dupIgnore, true, true);
  cs.Add("b");
  cs.Add("B");
  EXPECT_EQ(cs.Count(), 2);
  // With case respected "B" sorts before "b", as its character code is lower, so "b" ends at index
  // 1.
  EXPECT_EQ(cs.IndexOf("b"), 1);

  rtl::TStringList later;
  for (const char* s : {"c", "a", "b"}) later.Add(s);
  // Turning sorting on reorders the lines already held. After that Insert is refused, since a
  // caller's position could break the order.
  later.SetSorted(true);
  EXPECT_EQ(later.ToVector(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(later.Insert(0, "z"), rtl::EStringListError);

  rtl::TStringList unsorted;  // duplicates only matter in a sorted list
  unsorted.Add("x");
  unsorted.Add("x");
  EXPECT_EQ(unsorted.Count(), 2);
}

TEST(StringList, CommaTextQuoting) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
  };
  // Each case runs both ways, items to text and back. An inner quote is doubled, and a single
  // empty item is written as two quotes to tell it from an empty list, while "a," needs none
  // because the comma already shows the second item.
  for (const Case& c : std::vector<Case>{{{"10.0.0.1", "fe80::1"}, "10.0.0.1,fe80::1"},
                                         {{"a b", "c,d", "e\"f", "g"}, "\"a b\",\"c,d\",\"e\"\"f\",g"},
                                         {{}, ""},
                                         {{""}, "\"\""},
                                         {{"a", ""}, "a,"}}) {
    rtl::TStringList sl;
    for (const auto& s : c.items) sl.Add(s);
    EXPECT_EQ(sl.CommaText(), c.text);
    rtl::TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(back.ToVector(), c.items) << c.text;
  }
  rtl::TStringList spaced;
  spaced.SetCommaText("a b, c");  // blanks split items when not quoted
  EXPECT_EQ(spaced.ToVector(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringList, TextWithCrLfAndOwnedObjects) {
  // The true flag makes the list own its attached objects, so the test does not delete the one it
  // adds.
  rtl::TStringList sl(true);
  sl.AddObject("one", new rtl::TStringList);
  sl.Add("two");
  // Text ends each line with CR LF, the last one too, whereas SetText below also takes a bare LF
  // and an unended last line.
  EXPECT_EQ(sl.Text(), "one\r\ntwo\r\n");
  EXPECT_NE(sl.GetObject(0), nullptr);
  sl.SetText("x\r\ny\nz");  // frees the object of the old first line
  EXPECT_EQ(sl.ToVector(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_THROW(sl.Get(5), rtl::EStringListError);
}

TEST(StringList, SwapLinesExchangesOnlyBetweenPlainLists) {
  rtl::TStringList a, b;
  a.Add("x");
  // The address of a serves only as a recognisable pointer. Neither list owns objects, so nothing
  // tries to free it.
  a.AddObject("y", &a);
  b.Add("z");
  a.SwapLines(b);
  EXPECT_EQ(a.CommaText(), "z");
  EXPECT_EQ(b.CommaText(), "x,y");
  EXPECT_EQ(b.GetObject(1), &a);

  rtl::TStringList sorted(rtl::dupIgnore, true, false);
  rtl::TStringList owning(true);
  // The refusal works from both sides: a sorted list as the argument, and an owning list as the
  // receiver.
  EXPECT_THROW(a.SwapLines(sorted), rtl::EStringListError);
  EXPECT_THROW(owning.SwapLines(a), rtl::EStringListError);
  EXPECT_EQ(a.CommaText(), "z");  // unchanged by a refused exchange
}

}  // namespace
