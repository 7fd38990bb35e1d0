// Annotated JSON: hint names, parsing (record, convert, order, strip), the information
// object's hints, writing them back, rendering and unescaping, arrays as keyed objects.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "korvane/json/annotation.h"
#include "korvane/json/json_error.h"
#include "json/json_unescape.h"
#include "json_test_support.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/generics.h"

namespace {

using xjson::TAJInfo;
using xjson::tAJO;
using xjson::TJSONValue;
using xjson::TJSONValuePtr;

TJSONValuePtr Json(const std::string& text) { return xjson::ParseJSONValue(text); }

std::vector<std::string> Names(const TJSONValue& obj) {
  std::vector<std::string> names;
  for (const auto& [name, value] : obj.items()) names.push_back(name);
  return names;
}

// Upper-cases strings; registered as "upper" for as long as it lives.
class TUpper : public xjson::tAJC {
 public:
  void init() override { setname("upper"); }
  TJSONValue Convert(const TJSONValue& jv) override {
    std::string s = jv.get<std::string>();
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
};

// Replaces any value by a fixed one.
class TFixed : public xjson::tAJC {
 public:
  explicit TFixed(TJSONValue v) : v_(std::move(v)) {}
  TJSONValue Convert(const TJSONValue&) override { return v_; }

 private:
  TJSONValue v_;
};

// ---- names -----------------------------------------------------------------------------------

struct NameCase {
  const char* name;
  const char* hint;
  const char* field;
};

TEST(AnnotationNames, HintAndFieldFollowTheNamingRules) {
  const NameCase cases[] = {
      {"$title-hl", "hl", "title"},
      {"$a-b-c", "b-c", "a"},
      {"$order-order", "order", "order"},
      {"$hlx-hl", "hl", "xhl"},  // the first "hl" lies inside the field part
      {"$ti\"tle-dtype", "dtype", "title"},
      {"$f-", "", "f"},
      {"$abc", "", ""},  // no "-": an ordinary member
      {"a-b", "", ""},   // no "$": an ordinary member
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tAJO::isProp(c.name), c.hint) << c.name;
    EXPECT_EQ(tAJO::propField(c.name), c.field) << c.name;
  }
}

// ---- parse -------------------------------------------------------------------------------------

TEST(AnnotationParse, RecordsHintsIntoTheRootsInformationAndStripsThem) {
  tAJO ajo;
  auto jv = Json(R"({"$title-hl":"2","title":"x","$abc":1,"a-b":2,"$title-tip":"shown on hover"})");
  ajo.parse(jv, false);
  EXPECT_EQ(*jv, TJSONValue::parse(R"({"title":"x","$abc":1,"a-b":2})"));
  TAJInfo* info = ajo.joInfo(jv);
  ASSERT_EQ(ajo.infoList.size(), 1u);
  EXPECT_EQ(info->jv, jv);
  EXPECT_EQ(info->getHL("title"), 2);
  EXPECT_EQ(info->Prop("title", "tip"), "shown on hover");

  ajo.parse(jv, false);  // nothing left to consume
  EXPECT_EQ(Names(*jv), (std::vector<std::string>{"title", "$abc", "a-b"}));
}

TEST(AnnotationParse, OrderMovesAFieldCountingMembersNotYetStripped) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"$b-order":"0","a":1,"b":2})", R"(["b","a"])"},
      // b lands behind $x-dtype and comes first once that is stripped
      {R"({"$x-dtype":"none","a":1,"b":2,"$b-order":"1"})", R"(["b","a"])"},
      {R"({"$a-order":2,"a":1,"b":2})", R"(["b","a"])"},  // a number works like its text
      {R"({"a":1,"b":2,"c":3,"$a-order":"3"})", R"(["b","c","a"])"},
      {R"({"a":1,"$zz-order":"0"})", R"(["a"])"},               // no such field
      {R"({"a":1,"$a-order":{"x":1},"b":2})", R"(["a","b"])"},  // structured hints are not applied
  };
  for (const auto& c : cases) {
    tAJO ajo;
    auto jv = Json(c.in);
    ajo.parse(jv, false);
    EXPECT_EQ(TJSONValue(Names(*jv)), TJSONValue::parse(c.out)) << c.in;
  }
}

TEST(AnnotationParse, BadOrderRaisesAndKeepsWhatWasHandled) {
  struct Case {
    const char* in;
    bool conversion;
  };
  const Case cases[] = {
      {R"({"n":{"$x-hl":"1","x":0},"a":1,"$a-order":"first"})", true},
      {R"({"n":{"$x-hl":"1","x":0},"a":1,"$a-order":"1.0"})", true},
      {R"({"n":{"$x-hl":"1","x":0},"a":1,"$a-order":"3"})", false},
      {R"({"n":{"$x-hl":"1","x":0},"a":1,"$a-order":"-1"})", false},
  };
  for (const auto& c : cases) {
    tAJO ajo;
    auto jv = Json(c.in);
    if (c.conversion) EXPECT_THROW(ajo.parse(jv, false), rtl::EConvertError) << c.in;
    else EXPECT_THROW(ajo.parse(jv, false), rtl::EListError) << c.in;
    EXPECT_EQ((*jv)["n"], TJSONValue::parse(R"({"x":0})")) << c.in;  // nested object done
    EXPECT_EQ(ajo.joInfo(jv)->getHL("x"), 1) << c.in;
  }
}

TEST(AnnotationParse, NoinfoSkipsOnlyTheTopLevelHints) {
  tAJO ajo;
  auto jv = Json(R"({"$a-hl":"1","a":0,"n":{"$b-hl":"2","b":1},"l":[{"$c-hl":"3"},5]})");
  ajo.parse(jv, true);
  EXPECT_EQ(*jv, TJSONValue::parse(R"({"a":0,"n":{"b":1},"l":[{},5]})"));
  TAJInfo* info = ajo.joInfo(jv);
  EXPECT_EQ(info->getHL("a"), -1);
  EXPECT_EQ(info->getHL("b"), 2);
  EXPECT_EQ(info->getHL("c"), 3);
}

TEST(AnnotationParse, StructuredHintValuesAreNotRecordedButStrippedAndWalked) {
  tAJO ajo;
  auto jv = Json(R"({"$a-hl":{"$in-hl":"4"},"$b-hl":[1],"a":1})");
  ajo.parse(jv, false);
  EXPECT_EQ(*jv, TJSONValue::parse(R"({"a":1})"));
  TAJInfo* info = ajo.joInfo(jv);
  EXPECT_FALSE(info->isHL("a"));
  EXPECT_FALSE(info->isHL("b"));
  EXPECT_EQ(info->getHL("in"), 4);
}

TEST(AnnotationParse, ArrayRootAndEqualFieldsShareOneEntryLastWins) {
  tAJO ajo;
  auto jv = Json(R"([{"$f-hl":"1","f":0},7,{"$f-hl":"3","f":1,"$g-hl":"2"}])");
  ajo.parse(jv, false);
  EXPECT_EQ(*jv, TJSONValue::parse(R"([{"f":0},7,{"f":1}])"));
  ASSERT_EQ(ajo.infoList.size(), 1u);
  EXPECT_EQ(ajo.joInfo(jv)->getHL("f"), 3);
  EXPECT_EQ(ajo.joInfo(jv)->getHL("g"), 2);
}

TEST(AnnotationParse, ConvertersReplaceValuesOfLowerCaseFieldsOnly) {
  auto upper = xjson::tAJC::New<TUpper>();
  tAJO ajo;
  ASSERT_EQ(ajo.GetAJC("upper"), upper.get());

  auto jv = Json(R"({"name":"bob","$name-dtype":"upper","Name":"ann","$Name-dtype":"upper","$x-dtype":"nobody","x":"y"})");
  ajo.parse(jv, false);
  EXPECT_EQ(*jv, TJSONValue::parse(R"({"name":"BOB","Name":"ann","x":"y"})"));
  // A field part in capitals finds no member, but the hint is kept.
  EXPECT_EQ(ajo.joInfo(jv)->Prop("Name", "dtype"), "upper");
  EXPECT_EQ(ajo.joInfo(jv)->Prop("x", "dtype"), "nobody");
}

TEST(AnnotationParse, ConvertedValuesAreSeenAsTheyAreNow) {
  auto fixed = xjson::tAJC::New<TFixed>(TJSONValue::parse(R"({"made":true})"));
  fixed->setname("obj");
  tAJO ajo;
  // The converted member becomes an object: its own "order" hint is no longer applied,
  // and "a" moves to the front by the other hint.
  auto jv = Json(R"({"$v-dtype":"obj","b":0,"v":"1","a":1,"$a-order":0})");
  ajo.parse(jv, false);
  EXPECT_EQ(jv->dump(), R"({"a":1,"b":0,"v":{"made":true}})");
}

TEST(AnnotationConverters, RegistryFollowsTheConvertersLifetime) {
  auto first = xjson::tAJC::New<TUpper>();
  auto second = xjson::tAJC::New<TUpper>();  // takes the name over
  tAJO ajo;
  EXPECT_EQ(ajo.GetAJC("upper"), second.get());
  first.reset();  // gives up nothing it no longer holds
  EXPECT_EQ(ajo.GetAJC("upper"), second.get());
  second->setname("shout");  // both names stay with it
  EXPECT_EQ(ajo.GetAJC("upper"), second.get());
  EXPECT_EQ(ajo.GetAJC("shout"), second.get());
  second.reset();
  EXPECT_EQ(ajo.GetAJC("upper"), nullptr);
  EXPECT_EQ(ajo.GetAJC("shout"), nullptr);
  EXPECT_EQ(xjson::ajcList().Count(), 0);
}

// ---- information objects -----------------------------------------------------------------

TEST(AnnotationInfo, JoInfoByIdentityAndFromText) {
  tAJO ajo;
  auto jv = Json(R"({"a":1})");
  auto same = Json(R"({"a":1})");
  EXPECT_EQ(ajo.joInfo(jv), ajo.joInfo(jv));
  EXPECT_NE(ajo.joInfo(jv), ajo.joInfo(same));
  TAJInfo* a = ajo.joInfo(R"({"a":1})");
  TAJInfo* b = ajo.joInfo(R"({"a":1})");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);  // text always makes a new entry
  EXPECT_EQ(ajo.infoList.size(), 4u);
  EXPECT_EQ(ajo.joInfo(TJSONValuePtr()), nullptr);
}

TEST(AnnotationInfo, TextThatIsNotJsonLogsJoinfo) {
  ptest::LoggedRecords records;
  tAJO ajo;
  EXPECT_EQ(ajo.joInfo("{\"a\":"), nullptr);
  std::string deep(xjson::kMaxJSONValueDepth + 1, '[');
  EXPECT_EQ(ajo.joInfo(deep + std::string(deep.size(), ']')), nullptr);
  EXPECT_TRUE(ajo.infoList.empty());
  deep.pop_back();  // as deep as it may go
  EXPECT_NE(ajo.joInfo(deep + std::string(deep.size(), ']')), nullptr);
  for (int wait = 0; wait < 200 && records.texts.size() < 2; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(records.HasPrefix("joinfo"));
}

// Text nested far too deep is refused by every entry that parses text, and a value made
// some other way (here by nlohmann's own parser) is refused by every walk over it, with the
// limit named and nothing changed: none of them goes down the levels recursively first.
TEST(AnnotationInfo, ValuesNestedTooDeepAreRefusedByEveryWalk) {
  constexpr int kLevels = 100000;
  std::string arrays(kLevels, '[');
  arrays.append(kLevels, ']');
  std::string objects;
  for (int i = 0; i < kLevels; ++i) objects += R"({"a":[)";
  for (int i = 0; i < kLevels; ++i) objects += "]}";
  const std::string tooDeep = "JSON nested deeper than 512 levels";
  for (const std::string* text : {&arrays, &objects}) {
    SCOPED_TRACE(text->substr(0, 12));
    tAJO ajo;
    EXPECT_EQ(ajo.joInfo(*text), nullptr);
    EXPECT_EQ(ajo.ArraytoList(*text, "id"), nullptr);

    // Copying or comparing such a value would recurse itself: only its top is looked at.
    auto jv = std::make_shared<TJSONValue>(TJSONValue::parse(*text));
    try {
      ajo.parse(jv, false);
      ADD_FAILURE() << "parsed";
    } catch (const xjson::Exception& e) {
      EXPECT_EQ(e.Message(), tooDeep);
    }
    TAJInfo* info = ajo.joInfo(jv);
    info->hl1("a");
    info->prepare();
    EXPECT_FALSE(info->prepared);
    EXPECT_EQ(info->jvString(), "");
    EXPECT_THROW(xjson::JsonValueText(*jv), xjson::Exception);
    EXPECT_EQ(jv->size(), 1u);  // no hint was written into the object
  }
}

// The deepest value the text parser accepts passes every walk.
TEST(AnnotationInfo, TheDeepestAcceptedValuePassesEveryWalk) {
  std::string text;
  for (int i = 0; i < xjson::kMaxJSONValueDepth / 2; ++i) text += R"({"$a-hl":"2","a":[)";
  for (int i = 0; i < xjson::kMaxJSONValueDepth / 2; ++i) text += "]}";
  tAJO ajo;
  TAJInfo* info = ajo.joInfo(text);
  ASSERT_NE(info, nullptr);
  ajo.parse(info->jv, false);
  EXPECT_EQ(info->getHL("a"), 2);
  info->prepare();
  EXPECT_TRUE(info->prepared);
  EXPECT_FALSE(info->jvString().empty());
  EXPECT_FALSE(xjson::JsonValueText(*info->jv).empty());
  EXPECT_THROW(xjson::CheckJSONValueDepth(TJSONValue::array({*info->jv})), xjson::Exception);
}

// Many hints on one object cost one pass over its members, not one pass per hint.
TEST(AnnotationInfo, ManyHintsOnOneObjectInOnePass) {
  auto upper = xjson::tAJC::New<TUpper>();
  constexpr int kFields = 50000;
  std::string text = "{";
  for (int i = 0; i < kFields; ++i) {
    const std::string f = "f" + std::to_string(i);
    text += (i ? ",\"" : "\"") + f + R"(":"v",")" + "$" + f + R"(-dtype":"upper")";
  }
  text += "}";
  tAJO ajo;
  TAJInfo* info = ajo.joInfo(text);
  ASSERT_NE(info, nullptr);
  ajo.parse(info->jv, false);
  ASSERT_EQ(info->jv->size(), static_cast<std::size_t>(kFields));
  EXPECT_EQ((*info->jv)["f0"], "V");
  EXPECT_EQ((*info->jv)["f49999"], "V");

  // Written back: every hint once, after the members, in the order they were recorded.
  info->prepare();
  ASSERT_EQ(info->jv->size(), static_cast<std::size_t>(2 * kFields));
  EXPECT_EQ(info->jv->items().begin().key(), "f0");
  tAJO again;
  again.parse(info->jv, false);
  EXPECT_EQ(info->jv->size(), static_cast<std::size_t>(kFields));
}

TEST(AnnotationInfo, HintsAndHighlightLevels) {
  TAJInfo info;
  info.hltop("f", 3);
  EXPECT_EQ(info.Prop("f", "hl"), "1");
  EXPECT_EQ(info.Prop("f", "order"), "3");
  EXPECT_TRUE(info.isHL("f"));
  EXPECT_EQ(info.getHL("f"), 1);

  info.hl3("g");
  info.hl2("g");  // replaces
  info.dtype("g", "date");
  EXPECT_EQ(info.getHL("g"), 2);
  EXPECT_EQ(info.Props.Count(), 4);

  info.AddProp("", "hl", "5");
  info.AddProp("bad", "hl", "high");
  info.AddProp("hex", "hl", "$10");
  EXPECT_EQ(info.getHL(""), -1);  // without looking at the hints
  EXPECT_EQ(info.getHL("bad"), -1);
  EXPECT_EQ(info.getHL("hex"), -1);
  EXPECT_EQ(info.getHL("none"), -1);
  EXPECT_FALSE(info.isHL("none"));
  EXPECT_EQ(info.Prop("none", "hl"), "");
}

TEST(AnnotationInfo, OwnsItsValueAndLogsItsEnd) {
  ptest::LoggedRecords records;
  std::weak_ptr<TJSONValue> watched;
  {
    auto info = std::make_unique<TAJInfo>(Json("{}"));
    watched = info->jv;
    EXPECT_FALSE(watched.expired());
  }
  EXPECT_TRUE(watched.expired());
  for (int wait = 0; wait < 200 && !records.Has("AJINFO DESTROY!"); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(records.Has("AJINFO DESTROY!"));
}

TEST(AnnotationInfo, PrepareWritesHintsThatParseConsumes) {
  tAJO ajo;
  auto jv = Json(R"({"a":1,"b":2,"$b-hl":"old","n":{"k":0},"l":[{"x":1,"m":[{"y":2}]},3]})");
  TAJInfo* info = ajo.joInfo(jv);
  info->hltop("b", 0);
  info->prepare();
  EXPECT_TRUE(info->prepared);
  EXPECT_EQ(Names(*jv), (std::vector<std::string>{"a", "b", "n", "l", "$b-hl", "$b-order"}));
  EXPECT_EQ((*jv)["$b-hl"], "1");
  EXPECT_EQ(Names((*jv)["n"]), (std::vector<std::string>{"k"}));  // objects are not visited
  EXPECT_EQ(Names((*jv)["l"][0]), (std::vector<std::string>{"x", "m", "$b-hl", "$b-order"}));
  EXPECT_EQ(Names((*jv)["l"][0]["m"][0]), (std::vector<std::string>{"y", "$b-hl", "$b-order"}));

  tAJO reader;
  reader.parse(jv, false);
  EXPECT_EQ(Names(*jv), (std::vector<std::string>{"b", "a", "n", "l"}));
  EXPECT_EQ(reader.joInfo(jv)->getHL("b"), 1);
}

TEST(AnnotationInfo, PrepareOnAnArrayHintsEachObject) {
  tAJO ajo;
  auto jv = Json(R"([{"a":1},"s",{"b":2}])");
  TAJInfo* info = ajo.joInfo(jv);
  info->hl1("a");
  info->prepare();
  EXPECT_EQ(*jv, TJSONValue::parse(R"([{"a":1,"$a-hl":"1"},"s",{"b":2,"$a-hl":"1"}])"));
}

TEST(AnnotationInfo, JvStringIndentsAndUndoesEscapes) {
  TAJInfo info(Json(R"({"s":"say \"hi\"\nnow","p":"a/b","e":"\u00e9"})"));
  EXPECT_EQ(info.jvString(), "{\n  \"s\": \"say \"hi\"\r\nnow\",\n  \"p\": \"a/b\",\n  \"e\": \"\xC3\xA9\"\n}");
  info.StringOptions->indent = 4;
  info.StringOptions->RemoveEsc = false;
  EXPECT_EQ(info.jvString(), "{\n    \"s\": \"say \\\"hi\\\"\\nnow\",\n    \"p\": \"a/b\",\n    \"e\": \"\xC3\xA9\"\n}");
}

TEST(AnnotationInfo, JvStringFailureLogsAndGivesEmptyText) {
  ptest::LoggedRecords records;
  TAJInfo info(Json(R"({"b":"\b"})"));  // the unescaping takes no backspace
  EXPECT_EQ(info.jvString(), "");
  TAJInfo none;
  EXPECT_EQ(none.jvString(), "");
  for (int wait = 0; wait < 200 && records.texts.size() < 4; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(records.HasPrefix("JVString"));
  EXPECT_TRUE(records.HasPrefix("String"));
}

// ---- unescaping ----------------------------------------------------------------------------

TEST(JsonUnescape, UndoesEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"(a\nb)", "a\r\nb"},
      {R"(a\r\nb)", "a\r\nb"},  // an escaped CR LF pair gives one CR LF
      {R"(\"q\" \/ \\ \t.)", "\"q\" / \\ \t."},
      {R"(\\n)", "\\n"},
      {R"(\u0041\u00e9)", "A\xC3\xA9"},
      {R"(\ud83d\ude00!)", "\xF0\x9F\x98\x80!"},       // a surrogate pair is one character
      {R"(\ud83dx\ude00)", "\xEF\xBF\xBDx\xEF\xBF\xBD"},  // lone halves are U+FFFD
      {R"("a\u0041")", "\"aA\""},  // quotes stay
      {"\"", "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(xjson::JSONUnescape(c.in, "\r\n"), c.out) << c.in;
  EXPECT_EQ(xjson::JSONUnescape(R"(a\nb)", "\n"), "a\nb");
}

TEST(JsonUnescape, RejectsBadEscapesWithTheirPosition) {
  struct Case {
    const char* in;
    int position;
  };
  const Case cases[] = {
      {R"(abc\)", 4},
      {R"("ab\")", 4},      // would reach into the closing quote
      {R"("\u004")", 2},    // \u needs four characters before the closing quote
      {R"(x\u12)", 2},
      {R"(\b)", 1},
      {R"(ok\f)", 3},
      {R"(\x)", 1},
  };
  for (const auto& c : cases) {
    try {
      xjson::JSONUnescape(c.in, "\r\n");
      ADD_FAILURE() << c.in;
    } catch (const xjson::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid escape at position " + std::to_string(c.position)) << c.in;
    }
  }
  EXPECT_THROW(xjson::JSONUnescape(R"(\u12G4)", "\r\n"), rtl::EConvertError);
  try {
    xjson::JSONUnescape("", "\r\n");
    ADD_FAILURE();
  } catch (const xjson::Exception& e) {
    EXPECT_EQ(e.ClassName(), "ERangeError");
  }
}

// ---- arrays as keyed objects -------------------------------------------------------------

TEST(AnnotationArrayToList, KeysEachElementByItsField) {
  tAJO ajo;
  TAJInfo* info = ajo.ArraytoList(R"([{"id":"a","v":1},{"v":2,"id":"b"},{"id":3}])", "id");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->jv->dump(), R"({"a":{"v":1},"b":{"v":2},"3":{}})");
  for (const char* key : {"a", "b", "3"}) {
    EXPECT_EQ(info->getHL(key), 1) << key;
    EXPECT_EQ(info->Prop(key, "order"), "0") << key;
  }
  EXPECT_EQ(ajo.joInfo(info->jv), info);
}

TEST(AnnotationArrayToList, OtherInputIsLeftOutOrRefused) {
  tAJO ajo;
  EXPECT_EQ(ajo.ArraytoList(R"({"id":"a"})", "id"), nullptr);
  EXPECT_EQ(ajo.ArraytoList("[", "id"), nullptr);
  EXPECT_TRUE(ajo.infoList.empty());
  TAJInfo* info = ajo.ArraytoList(R"([{"id":"a"},5,{"other":1},{"id":"a","v":2}])", "id");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->jv->dump(), R"({"a":{"v":2}})");
}

}  // namespace
