// The envelope made and read without the persistence engine: the same text the engine
// writes, the same values the engine loads, and the engine itself whenever one of its hooks
// is set.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "korvane/json/persistence.h"
#include "korvane/json/xj_ops.h"
#include "korvane/ws/ws_message.h"

namespace {

using ws::twsMessage;
using xjson::XPersistence;

// Restores a process-wide persistence setting when the test ends.
template <class T>
class TRestore {
 public:
  explicit TRestore(T& setting) : setting_(setting), saved_(setting) {}
  ~TRestore() { setting_ = std::move(saved_); }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  T& setting_;
  T saved_;
};

struct TFields {
  const char* kind;
  std::string fn;
  std::string text;
  std::string guid;
  std::string reply;
};

// Texts that need the writer's escapes next to plain ones, short and past the writer's
// 4096-byte piece.
const TFields kWritten[] = {
    {"mktext", "", "the quick brown fox", "", ""},
    {"", "", "", "", ""},
    {"mkfn", "dir\\name \"q\"/x", "line1\r\nline2\tend\b\f", "A1B2C3D4-E5F6", "0.5"},
    {"mktext", "", std::string("ctl \x01\x1F del \x7F", 12), "", ""},
    {"mktext", "", "\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", "", ""},
    {"mktext", "", "bad \xFF\xFE utf-8 \xC3", "", ""},
    {"mkGuid", "", std::string(5000, 'x') + "\"" + std::string(5000, 'y'), "{0123-4567}", ""},
};

twsMessage& Fill(twsMessage& m, const TFields& f) {
  m.Kind = f.kind;
  m.fn = f.fn;
  m.DataString = f.text;
  m.guid = f.guid;
  m.ReplyGuid = f.reply;
  return m;
}

TEST(WsEnvelope, WritesTheEnginesTextByteForByte) {
  for (const TFields& f : kWritten) {
    twsMessage m;
    Fill(m, f);
    EXPECT_EQ(m.GetJson(), xjson::xj(&m)) << f.text.substr(0, 40);
  }
}

// Every byte the writer escapes, or might, at every place within and after a block of eight.
TEST(WsEnvelope, WritesEachSpecialByteAnywhereAsTheEngineDoes) {
  for (const char special : {'\0', '\x1F', '"', '\\', '\x7F', '\x80', '\xFF', ' ', '~'}) {
    for (size_t at = 0; at < 17; ++at) {
      twsMessage m;
      m.Kind = "mktext";
      m.DataString = std::string(17, 'a');
      m.DataString[at] = special;
      EXPECT_EQ(m.GetJson(), xjson::xj(&m)) << static_cast<int>(special) << " at " << at;
    }
  }
}

TEST(WsEnvelope, WritesTheClassTypeMemberTheProcessNames) {
  TRestore restore(XPersistence::ClassTypeVariable);
  for (const char* key : {"_class", "", "a\"b"}) {
    XPersistence::ClassTypeVariable = key;
    twsMessage m;
    Fill(m, kWritten[0]);
    EXPECT_EQ(m.GetJson(), xjson::xj(&m)) << key;
  }
}

// Compares a message read by the envelope reader with one the engine loads. The engine's
// message starts from a marker, so a text without "MsgGuid" shows as the marker there and
// must leave the reader's message with a fresh identifier of its own.
void ExpectReadAsTheEngineDoes(const std::string& text) {
  SCOPED_TRACE(text.substr(0, 80));
  const twsMessage fast(text);
  twsMessage engine;
  const std::string unset = "unset";
  engine.MsgGuid = unset;
  (void)xjson::xjtoObject(text, &engine);
  EXPECT_EQ(fast.Kind, engine.Kind);
  EXPECT_EQ(fast.fn, engine.fn);
  EXPECT_EQ(fast.guid, engine.guid);
  EXPECT_EQ(fast.DataString, engine.DataString);
  EXPECT_EQ(fast.ReplyGuid, engine.ReplyGuid);
  EXPECT_EQ(fast.data, engine.data);
  if (engine.MsgGuid == unset) {
    EXPECT_FALSE(fast.MsgGuid.empty());
    EXPECT_NE(fast.MsgGuid, unset);
  } else {
    EXPECT_EQ(fast.MsgGuid, engine.MsgGuid);
  }
}

TEST(WsEnvelope, ReadsWhatTheEngineLoads) {
  const char* texts[] = {
      // the plain form, in the writer's order and in others, with white space, names in any case
      R"({"$type":"twsMessage","data":"","DataString":"hi","fn":"","guid":"G","Kind":"mktext","MsgGuid":"45000.5","ReplyGuid":""})",
      R"({ "kind" : "mkGuid" ,
           "DATASTRING":"X1", "msgguid":"1.25", "replyguid":"7" }  )",
      R"({"Kind":"a","Kind":"b","fn":"f","guid":"g"})",
      R"({})",
      R"({"$type":"other","Unknown":[1,{"x":null}],"Other":{"a":[true,false]},"n":-1.5e3,"Kind":"k"})",
      R"({"data":"someComponent","Kind":"k"})",
      R"({"$type":"twsMessage","data":{"$type":"twsMessage","Kind":"inner"},"Kind":"outer"})",
      // escapes, raw UTF-8 and bytes the reader replaces
      R"({"Kind":"q\"b\\s\/\u00e9\ud83d\ude00\ud800","DataString":"\r\n\t"})",
      "{\"Kind\":\"\xC3\xA9 raw\",\"DataString\":\"bad \xFF\"}",
      "{\"Kind\":\"ctl \x01\",\"fn\":\"del \x7F\"}",
      // values the engine treats its own way
      R"({"Kind":null,"DataString":"t"})",
      R"({"Kind":"k","DataString":5,"fn":"after"})",
      R"({"Kind":"k","guid":true})",
      R"({"Kind":"k","fn":{}})",
      R"({"Kind":"k",null})",
      // texts that are not one envelope
      "",
      "   ",
      "not json",
      "[1,2]",
      "null",
      R"("text")",
      R"({"Kind":"k"} trailing)",
      R"({"Kind":"k"}{"Kind":"l"})",
      R"({"Kind":"k",})",
      R"({"Kind":"k" "fn":"f"})",
      R"({"Kind":"k","DataString":)",
      R"({"Kind":"unterminated)",
      R"({"Kind":'single'})",
      R"({"Kind":"bad escape \q"})",
  };
  for (const char* text : texts) ExpectReadAsTheEngineDoes(text);
  // An unknown member nested past the reader's depth bound.
  ExpectReadAsTheEngineDoes(R"({"Kind":"k","deep":)" + std::string(200, '[') + std::string(200, ']') + "}");
}

TEST(WsEnvelope, ReadsBackEveryWrittenMessage) {
  for (const TFields& f : kWritten) {
    twsMessage out;
    Fill(out, f);
    const std::string text = out.GetJson();
    ExpectReadAsTheEngineDoes(text);
    const twsMessage in(text);
    EXPECT_EQ(in.MsgGuid, out.MsgGuid);
  }
}

// The usual envelope takes nothing from the engine: no operations object or record is
// kept for it (the engine keeps one per object it writes).
TEST(WsEnvelope, UsualEnvelopeLeavesNoRecordWithTheEngine) {
  const size_t before = xjson::xJson().ObjectCount();
  twsMessage m;
  Fill(m, kWritten[2]);
  const twsMessage back(m.GetJson());
  EXPECT_EQ(xjson::xJson().ObjectCount(), before);
  EXPECT_EQ(back.fn, m.fn);
}

// The engine's hooks see every property, so with one set the engine does the work.
TEST(WsEnvelope, TheEngineRunsWhenItsHooksAreSet) {
  TRestore restoreWrite(XPersistence::FOnCustomWriteProperty);
  TRestore restoreRead(XPersistence::FOnCustomReadProperty);
  int written = 0;
  XPersistence::FOnCustomWriteProperty = [&](rtl::TObject*, const std::string& name, rtl::TTypeKind,
                                             xjson::XJSONWriter&, bool& canWrite) {
    ++written;
    canWrite = name != "fn";
  };
  twsMessage m;
  Fill(m, kWritten[0]);
  const std::string json = m.GetJson();
  EXPECT_EQ(written, 7);
  EXPECT_EQ(json.find("\"fn\""), std::string::npos) << json;

  int read = 0;
  XPersistence::FOnCustomReadProperty = [&](rtl::TObject*, const std::string&, rtl::TTypeKind, xjson::XJSONReader&,
                                            bool&) { ++read; };
  const twsMessage in(R"({"Kind":"k","DataString":"t"})");
  EXPECT_EQ(read, 2);
  EXPECT_EQ(in.Kind, "k");
  EXPECT_EQ(in.DataString, "t");
}

}  // namespace
