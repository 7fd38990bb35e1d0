// The serializer's reader on outside input of awkward shape: property paths under a huge
// dictionary key, and the paths its errors name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/rtl/generics.h"
#include "korvane/serial/json_serializer.h"
#include "serial/sample_classes.h"

namespace {

using Samples = rtl::TObjectDictionary<std::string, sample::TSample*>;

void Read(const std::string& text, rtl::TObject* obj) {
  serial::TJsonSerializer sz(rtl::TMemberVisibility::mvPublished, true);
  sz.Populate(text, obj);
}

// Many elements below a one-megabyte key are read in one pass: each element's path step
// costs its own length, not that of the key above it (copied per element, this took
// minutes).
TEST(SerialReader, ManyElementsBelowAHugeKey) {
  const std::string key(1 << 20, 'k');
  constexpr int kElements = 100000;
  std::string text = R"({")" + key + R"(":{"Name":"n","Items":[)";
  for (int i = 0; i < kElements; ++i) text += i ? R"(,{"Value":1})" : R"({"Value":1})";
  text += "]}}";
  Samples samples;
  Read(text, &samples);
  ASSERT_EQ(samples.Count(), 1);
  EXPECT_EQ(samples[key]->Name, "n");
  EXPECT_EQ(samples[key]->Items()->Count(), kElements);
}

// Errors still name the whole path, wherever the bad value sits.
TEST(SerialReader, ErrorsNameThePathOfTheBadValue) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a":{"Items":[{},{"Value":"v"}]}})", "a.Items[1].Value: an integer expected, found string"},
      {R"({"a":{"Name":"x"},"b":{"Tags":["t",2]}})", "b.Tags[1]: a string expected, found number"},
      {R"({"a":{"Extra":[1,[2,{}]]}})", "a.Extra[1][1]: a plain value or an array expected, found object"},
      {R"({"a":{"Shades":["shDark",70]}})", "a.Shades[1]: 70 is not an element of"},
      {R"({"a":{"Child":{"Value":1.5}}})", "a.Child.Value: an integer expected, found number"},
      {R"({"a":7})", "a: an object expected, found number"},
      {R"([1])", "The text: an object expected, found array"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    Samples samples;
    try {
      Read(text, &samples);
      ADD_FAILURE() << "no error";
    } catch (const serial::ESerialError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

template <class T>
std::vector<T> Elements(const rtl::TList<T>& l) {
  std::vector<T> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

// A list of plain values is checked element by element and replaced only when every
// element fits; the error names the first bad element.
TEST(SerialReader, PlainListsAreReplacedOnlyWhenEveryElementFits) {
  struct Case {
    std::string text;
    std::string message;  // empty: read without error
  };
  const Case ints[] = {
      {"[1, 9223372036854775808]", "[1]: integer out of range"},
      {R"([1, "2"])", "[1]: an integer expected, found string"},
      {"[1, 2.5]", "[1]: an integer expected, found number"},
      {"{}", "The text: an array expected, found object"},
      {"[-9223372036854775808, 9223372036854775807]", ""},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    rtl::TList<int64_t> l;
    l.Add(7);
    try {
      Read(c.text, &l);
      EXPECT_EQ(c.message, "");
      EXPECT_EQ(Elements(l), (std::vector<int64_t>{INT64_MIN, INT64_MAX}));
    } catch (const serial::ESerialError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(Elements(l), std::vector<int64_t>{7});
    }
  }
  rtl::TList<double> doubles;
  doubles.Add(0.5);
  EXPECT_THROW(Read("[1.5, true]", &doubles), serial::ESerialError);
  EXPECT_EQ(Elements(doubles), std::vector<double>{0.5});
  Read("[1.5, 2]", &doubles);
  EXPECT_EQ(Elements(doubles), (std::vector<double>{1.5, 2.0}));
  rtl::TList<std::string> strings;
  strings.Add("kept");
  try {
    Read(R"(["a", null])", &strings);
    ADD_FAILURE() << "no error";
  } catch (const serial::ESerialError& e) {
    EXPECT_STREQ(e.what(), "[1]: a string expected, found null");
  }
  EXPECT_EQ(Elements(strings), std::vector<std::string>{"kept"});
}

}  // namespace
