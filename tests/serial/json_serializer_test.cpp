// The JSON serializer: what it writes at each level, how the options' lists and switches
// steer it, and how it reads text back into existing objects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvane/serial/json_serializer.h"
#include "serial/sample_classes.h"
#include "korvane/serial/serializer_options.h"

namespace {

using nlohmann::ordered_json;
using serial::ESerialError;
using serial::TJsonSerializer;
using serial::tSerializeroptions;
using rtl::TMemberVisibility;

// Serializes obj and parses the text back, so the tests compare JSON values rather than strings,
// and output that is not JSON fails through the parse exception. ordered_json keeps members in the
// order they were written, which the key order test relies on. The serializer lives for one call;
// settings and logs that must outlast it belong in o.
ordered_json write(const rtl::TObject* obj, tSerializeroptions* o = nullptr,
                   TMemberVisibility level = TMemberVisibility::mvPublished) {
  TJsonSerializer sz(level, true);
  sz.SetOptions(o);
  return ordered_json::parse(sz.Serialize(obj));
}

void read(const std::string& text, rtl::TObject* obj, tSerializeroptions* o = nullptr,
          TMemberVisibility level = TMemberVisibility::mvPublished) {
  TJsonSerializer sz(level, true);
  sz.SetOptions(o);
  sz.Populate(text, obj);
}

// Collects the member names of the top level in document order. Nested members are not visited, so
// Child counts as one name here.
std::vector<std::string> keys(const ordered_json& j) {
  std::vector<std::string> r;
  for (const auto& [k, v] : j.items()) r.push_back(k);
  return r;
}

// A sample with its members set to recognizable values, shared by the tests that write it. When
// and Ref keep their defaults, so Ref starts null, and Canvas keeps its initial text.
class Filled : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Name = "main";
    s.Count = 3;
    // 2 to the power 40 is 1099511627776, too large for 32 bits, so a path that narrowed the value
    // on writing or reading would show.
    s.Big = 1LL << 40;
    s.Ratio = 2.5;
    s.Flag = true;
    s.Shade = sample::shDark;
    s.Shades = {sample::shLight, sample::shDark};
    s.Extra = rtl::Variant(int32_t{5});
    s.Child()->Name = "kid";
    s.Child()->Value = 9;
    s.Items()->Add(new sample::TItem("a", 1));
    s.Items()->Add(new sample::TItem("b", 2));
    s.Tags()->Add("x");
    s.Tags()->Add("y z");
    // Added out of order on purpose: Words sorts without regard to case and must give alpha, Beta.
    // A plain byte comparison would leave Beta first, since capitals sort before small letters.
    s.Words()->Add("Beta");
    s.Words()->Add("alpha");
    // The sample does not own App. It points at the fixture's own member, so nothing may delete it
    // through s.
    s.App = &app;
    s.Secret = 42;
  }
  sample::TSample s;
  sample::TApplication app;
};

TEST_F(Filled, WritesThePublishedLevelInDeclarationOrder) {
  ordered_json j = write(&s);
  // onChange (an event), Canvas (default exclusion) and App (class TApplication) are out;
  // Secret is public only.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"Name", "Count", "Big", "Ratio", "Flag", "Shade", "Shades", "When",
                                                "Extra", "Ref", "Child", "Items", "Tags", "Words"}));
  EXPECT_EQ(j["Big"], 1LL << 40);
  EXPECT_EQ(j["Flag"], true);
  EXPECT_EQ(j["Shade"], "shDark");
  EXPECT_EQ(j["Shades"], ordered_json::parse(R"(["shLight","shDark"])"));
  EXPECT_EQ(j["Extra"], 5);
  // A null object reference is still written, as null, so Ref stays in the key list above.
  EXPECT_TRUE(j["Ref"].is_null());
  EXPECT_EQ(j["Child"], ordered_json::parse(R"({"Name":"kid","Value":9})"));
  EXPECT_EQ(j["Items"], ordered_json::parse(R"([{"Name":"a","Value":1},{"Name":"b","Value":2}])"));
  EXPECT_EQ(j["Tags"], ordered_json::parse(R"(["x","y z"])"));
  EXPECT_EQ(j["Words"], ordered_json::parse(R"(["alpha","Beta"])"));

  ordered_json pub = write(&s, nullptr, TMemberVisibility::mvPublic);
  EXPECT_EQ(pub["Secret"], 42);
}

// Starts from the default lists, changes them through the options, and writes the same object
// again. The names are given in another case than the declared ones, both for a property and for a
// class.
TEST_F(Filled, ExclusionListsIgnoreCase) {
  tSerializeroptions o;
  o.ExProps()->Add("COUNT");
  o.ExClasses()->Clear();  // TApplication allowed again
  // The default list holds canvas in small letters. IndexOf finds its place and Delete takes that
  // place, so the lookup must succeed before the removal makes sense.
  o.ExProps()->Delete(o.ExProps()->IndexOf("canvas"));
  ordered_json j = write(&s, &o);
  EXPECT_FALSE(j.contains("Count"));
  EXPECT_EQ(j["Canvas"], "never written");
  EXPECT_EQ(j["App"], ordered_json::parse(R"({"Tag":7})"));
  // The same options object is used again: the class name added now takes App out of the next run,
  // although the run before wrote it.
  o.ExClasses()->Add("TAPPLICATION");
  EXPECT_FALSE(write(&s, &o).contains("App"));
}

TEST_F(Filled, ExAllThenIncPWritesOnlyThatProperty) {
  auto o = std::make_unique<tSerializeroptions>();
  o->faObject = &s;
  // ExAll takes the names from faObject, so faObject has to be set first. It puts the properties
  // on the exclusion list, and IncP then takes a single name off it, here in small letters for the
  // property Ratio.
  o->ExAll();
  o->IncP("ratio");
  EXPECT_EQ(write(&s, o.get()), ordered_json::parse(R"({"Ratio":2.5})"));
  // IncP of a name that is not listed changes nothing; isAlllowed of a listed one is false.
  int before = o->ExProps()->Count();
  o->IncP("NoSuchProperty");
  EXPECT_EQ(o->ExProps()->Count(), before);
  EXPECT_FALSE(o->isAlllowed("Count"));
  EXPECT_TRUE(o->isAlllowed("Ratio"));

  // With dotted paths a nested property can be taken back alone.
  tSerializeroptions r;
  r.faObject = &s;
  r.ExAllR();
  EXPECT_GE(r.ExProps()->IndexOf("Child.Value"), 0);
  // Both names have to come off the list. Child alone would open the object but leave its members
  // excluded, and Child.Value alone would never be reached. Child.Name stays listed, which is why
  // only Value 9 is written.
  r.IncP("Child");
  r.IncP("Child.Value");
  EXPECT_EQ(write(&s, &r), ordered_json::parse(R"({"Child":{"Value":9}})"));
}

TEST_F(Filled, UniqueWritesEachObjectOnce) {
  // Ref and Child now point at the same item. Ref is declared earlier, so it gets the full object,
  // and the later Child is left out as a whole, not written as null.
  s.Ref = s.Child();
  ordered_json j = write(&s);
  EXPECT_FALSE(j.contains("Child"));  // met first as Ref
  EXPECT_EQ(j["Ref"]["Name"], "kid");
  tSerializeroptions o;
  o.fUnique = false;
  j = write(&s, &o);
  // Without the unique rule the item is written in full at both places, so the two members compare
  // equal.
  EXPECT_EQ(j["Ref"], j["Child"]);
}

TEST(Serializer, CyclesEndWithAClearError) {
  sample::TNode a;
  a.Next = new sample::TNode;
  a.Next->Next = &a;  // a cycle through owned pointers: broken again below
  EXPECT_NO_THROW(write(&a));  // unique objects: the cycle is cut
  tSerializeroptions o;
  // Without the unique rule nothing remembers that a was already written, so the walk a, second
  // node, a would go on. It must end in ESerialError rather than exhaust the stack.
  o.fUnique = false;
  TJsonSerializer sz(TMemberVisibility::mvPublished, true);
  sz.SetOptions(&o);
  EXPECT_THROW(sz.Serialize(&a), ESerialError);
  // Must run before a goes out of scope. The node destructor deletes Next, so the heap node would
  // otherwise delete a, which lives on the stack. The checks above are EXPECT forms, which do not
  // return early, so this line is reached.
  a.Next->Next = nullptr;
}

TEST(Serializer, FailingGetterIsLoggedAndOptionallyMarked) {
  sample::TFaulty f;
  tSerializeroptions o;
  o.fLogErrors = true;
  // The exception from Bad does not leave Serialize: the property is dropped and Good is still
  // written.
  EXPECT_EQ(write(&f, &o), ordered_json::parse(R"({"Good":1})"));
  ASSERT_EQ(o.Log()->Count(), 1);
  // The log line is a fixed prefix, the property name and the text of the exception. The count is
  // checked before the second run, which uses the same log.
  EXPECT_EQ(o.Log()->Get(0), "***ERROR*** Bad: getter failed");
  o.fIncErrors = true;
  EXPECT_EQ(write(&f, &o), ordered_json::parse(R"({"Good":1,"Bad":"Serial Error"})"));
}

TEST_F(Filled, IndentedRunKeepsTheCompactTextAndLogsInfoLines) {
  tSerializeroptions o;
  o.fLogInfo = true;
  TJsonSerializer sz(TMemberVisibility::mvPublished, true);
  sz.SetOptions(&o);
  std::string indented = sz.SerializeIndented(&s);
  EXPECT_NE(indented.find("\n  \"Name\": \"main\""), std::string::npos);
  // fJS holds the compact form of the run. Parsing the indented text and dumping it without an
  // indent gives the same string only if both carry the same members in the same order.
  EXPECT_EQ(o.fJS, ordered_json::parse(indented).dump());
  EXPECT_GE(o.Log()->IndexOf("Excluded:  Canvas"), 0);
}

TEST_F(Filled, RoundTripThroughText) {
  std::string text = TJsonSerializer(TMemberVisibility::mvPublished, true).Serialize(&s);
  sample::TSample t;
  // An element that is not in the text. Reading replaces the list contents, so it must be gone
  // afterwards; appending would give three items.
  t.Items()->Add(new sample::TItem("old", 0));
  read(text, &t);
  EXPECT_EQ(t.Name, "main");
  EXPECT_EQ(t.Big, 1LL << 40);
  EXPECT_EQ(t.Shade, sample::shDark);
  EXPECT_TRUE(t.Shades.Contains(sample::shDark));
  EXPECT_FALSE(t.Shades.Contains(sample::shMedium));
  // The value went out from a 32-bit integer, but JSON keeps no width, so it comes back as a
  // 64-bit one.
  EXPECT_EQ(t.Extra, rtl::Variant(int64_t{5}));
  EXPECT_EQ(t.Child()->Value, 9);
  ASSERT_EQ(t.Items()->Count(), 2);  // emptied, then one new element per array item
  EXPECT_EQ((*t.Items())[1]->Name, "b");
  // Text ends each line with CR LF, the last one too. The space inside the second tag must
  // survive.
  EXPECT_EQ(t.Tags()->Text(), "x\r\ny z\r\n");
  EXPECT_EQ(t.Words()->Count(), 2);
  EXPECT_EQ(t.Canvas, "never written");
}

TEST(Serializer, ReadingIgnoresUnknownReadOnlyAndEventMembers) {
  sample::TSample t;
  // Covers several rules in one text: an unknown member is skipped with its whole nested value, an
  // event member is passed over, and the lower-case name still finds Name.
  read(R"({"nosuch": {"deep": [1]}, "onChange": null, "name": "case", "Secret": 5, "Ref": null})", &t);
  EXPECT_EQ(t.Name, "case");
  EXPECT_EQ(t.Secret, 0);  // public only: not seen at the published level
  read(R"({"Secret": 5})", &t, nullptr, TMemberVisibility::mvPublic);
  EXPECT_EQ(t.Secret, 5);
  read(R"({"Ref": {"Name": "made", "Value": 1}})", &t);  // writable and empty: a new object
  ASSERT_NE(t.Ref, nullptr);
  EXPECT_EQ(t.Ref->Name, "made");
  // The reader made this object, but TSample does not own Ref, so the test has to free it.
  delete t.Ref;
}

TEST(Serializer, BadInputRaisesAndChangesNothing) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"Name": "x", "Count": "3"})", "Count: an integer expected, found string"},
      {R"({"Name": "x", "Count": 3000000000})", "Count: 3000000000 is out of range for Integer"},
      {R"({"Name": "x", "Flag": 1})", "Flag: true or false expected, found number"},
      {R"({"Name": "x", "Shade": "shPurple"})", "Shade: \"shPurple\" is not a value of TShade"},
      {R"({"Name": "x", "Shades": ["shLight", 99]})", "Shades[1]: 99 is not an element of"},
      {R"({"Name": "x", "Shades": 3})", "Shades: an array of names expected, found number"},
      {R"({"Name": "x", "Shade": 3})", "Shade: 3 is not a value of TShade"},
      {R"({"Name": "x", "Items": [null, 5]})", "Items[1]: an object expected, found number"},
      {R"({"Name": "x", "Items": [{"Name": "n"}, {"Value": "v"}]})", "Items[1].Value: an integer expected"},
      {R"({"Name": "x", "Tags": ["a", 1]})", "Tags[1]: a string expected, found number"},
      {R"({"Name": "x", "Child": 5})", "Child: an object expected, found number"},
      {R"({"Name": "x", "Extra": {"a": 1}})", "Extra: a plain value or an array expected, found object"},
      {R"({"Name": "x",})", "Invalid JSON"},
      {R"(["Name"])", "The text: an object expected, found array"},
      {"", "Invalid JSON"},
  };
  for (const auto& c : cases) {
    sample::TSample t;
    t.Name = "kept";
    t.Items()->Add(new sample::TItem("kept", 1));
    t.Tags()->Add("kept");
    try {
      read(c.text, &t);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ESerialError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(t.Name, "kept") << c.text;
    EXPECT_EQ(t.Items()->Count(), 1) << c.text;
    EXPECT_EQ(t.Tags()->Count(), 1) << c.text;
  }
}

// A character is one UTF-16 unit written as its UTF-8 text; integer ranges follow the
// property's type.
TEST(Serializer, CharactersAndSizedIntegers) {
  sample::TKinds k;
  k.Letter = u'\u00E9';
  k.Huge = 18446744073709551615ull;
  k.Color = rtl::TAlphaColor{0xFF102030u};
  ordered_json j = write(&k);
  EXPECT_EQ(j["Letter"], "\u00E9");
  EXPECT_EQ(j["Huge"], 18446744073709551615ull);
  k.Letter = 0xD800;  // a lone surrogate is no character
  EXPECT_EQ(write(&k)["Letter"], "\uFFFD");

  struct Case {
    const char* text;
    const char* message;  // nullptr: read without error
  } cases[] = {
      {R"({"Letter": "\u20AC", "Small": 255, "Huge": 18446744073709551615, "Color": 4294967295})", nullptr},
      {R"({"Letter": "\uFFFD"})", nullptr},
      {R"({"Letter": "ab"})", "Letter: one character expected"},
      {R"({"Letter": 65})", "Letter: a one-character string expected, found number"},
      {R"({"Letter": ""})", "Letter: one character expected"},
      {R"({"Letter": "\uD83D\uDE00"})", "Letter: one character expected"},  // beyond one unit
      {R"({"Small": 256})", "Small: 256 is out of range for Byte"},
      {R"({"Small": -1})", "Small: -1 is out of range for Byte"},
      {R"({"Huge": -1})", "Huge: -1 is out of range for UInt64"},
      {R"({"Color": 4294967296})", "Color: 4294967296 is out of range for TAlphaColor"},
  };
  for (const auto& c : cases) {
    sample::TKinds t;
    try {
      read(c.text, &t);
      EXPECT_EQ(c.message, nullptr) << "no error for " << c.text;
    } catch (const ESerialError& e) {
      ASSERT_NE(c.message, nullptr) << c.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  read(R"({"Letter": "\u20AC", "Huge": 18446744073709551615})", &k);
  EXPECT_EQ(k.Letter, u'\u20AC');
  EXPECT_EQ(k.Huge, 18446744073709551615ull);
}

TEST(Serializer, DeepNestingIsRefused) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[";
  for (int i = 0; i < 100000; ++i) deep += "]";
  sample::TSample t;
  // One hundred thousand nested arrays. The error must be an ESerialError; recursion without a
  // limit could overflow the stack, which no catch can handle.
  EXPECT_THROW(read(R"({"Extra": )" + deep + "}", &t), ESerialError);
  std::string nodes;
  for (int i = 0; i < 200; ++i) nodes += R"({"Next": )";
  nodes += "null";
  for (int i = 0; i < 200; ++i) nodes += "}";
  sample::TNode n;
  // The same rule for nested objects, where 200 levels are already refused. Next staying null
  // shows that no part of the chain was attached before the refusal.
  EXPECT_THROW(read(nodes, &n), ESerialError);
  EXPECT_EQ(n.Next, nullptr);
}

TEST(Serializer, NonFiniteNumbersTravelAsText) {
  sample::TSample s;
  s.Ratio = std::numeric_limits<double>::infinity();
  ordered_json j = write(&s);
  // JSON has no number for infinity, so the value is written as a string, and the reader must
  // accept that string for a floating-point property.
  EXPECT_EQ(j["Ratio"], "INF");
  sample::TSample t;
  read(j.dump(), &t);
  EXPECT_EQ(t.Ratio, s.Ratio);
}

}  // namespace
