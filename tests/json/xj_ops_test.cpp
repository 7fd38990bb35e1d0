// xj and xjtoObject, the registry of operations objects, records, path lists and settings.
#include <gtest/gtest.h>

#include "korvane/json/xj_ops.h"
#include "korvane/json/xj_settings.h"
#include "json/xstr.h"
#include "json_test_support.h"
#include "persistence_model.h"

namespace ptest {
namespace {

using xjson::tXJOps;
using xjson::xJson;
using xjson::xj;

// Tests for the operations objects and their registry. The registry is shared by the whole
// process, so tests compare its size with a count taken at their start instead of with a fixed
// number.
class XjOpsTest : public PersistenceTest {};

// Exposes the inner operations.
class TOpenOps : public tXJOps {
 public:
  using tXJOps::AddItem;
  using tXJOps::checkProp;
  using tXJOps::MakeArray;
  using tXJOps::tXJOps;
  // Called for each added record; the names collected here show how records without a given name
  // are numbered.
  void AfterAdd(xjson::tXJItem* item) override { added.push_back(item->name); }
  std::vector<std::string> added;
};

TEST_F(XjOpsTest, XjNamesItsRecordsZeroThenOne) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  const size_t before = xJson().ObjectCount();
  const std::string first = xj(item.get());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first.rfind(R"({"$type":"TItem","Count":3,)", 0), 0u);
  tXJOps& ops = xJson().GetOps(item.get());
  ASSERT_EQ(ops.Items().size(), 1u);
  EXPECT_EQ(ops.Items()[0]->name, "0");
  EXPECT_EQ(xj(item.get()), first);
  ASSERT_EQ(ops.Items().size(), 1u);
  // The second run replaces the first record instead of adding one: still a single item, now named
  // "1".
  EXPECT_EQ(ops.Items()[0]->name, "1");
  EXPECT_EQ(ops.Items()[0]->json, first);
  EXPECT_EQ(ops.fJson, first);
  EXPECT_EQ(ops.Items()[0]->classname, "TItem");
  EXPECT_EQ(ops.PropList.GetObject(ops.PropList.IndexOf("root.Sub.Value")), item->Sub);
  EXPECT_EQ(ops.Items()[0]->proplist.Count(), ops.PropList.Count());
  // Two runs and a GetOps on the same object add one entry between them.
  EXPECT_EQ(xJson().ObjectCount(), before + 1);

  TItem other;
  xj(&other);
  EXPECT_EQ(xJson().GetOps(&other).Items()[0]->name, "0");
  EXPECT_EQ(xJson().ObjectCount(), before + 2);
  EXPECT_EQ(xjson::xj(nullptr), "");
}

// A control: the class name is what makes records mark it and name its owner.
class TControl : public rtl::TComponent {
  RTTI_DECLARE(TControl)
  using rtl::TComponent::TComponent;
  int32_t Left = 0;
};
RTTI_CLASS(TControl, rtl::TComponent, "x.test", [](auto& c) { c.published("Left", &TControl::Left); })

// Everything xj leaves in an operations object, as one text.
std::string RecordOf(tXJOps& ops) {
  std::string r = "fJson=" + ops.fJson + "\nPropList=";
  // An object pointer is reduced to 1 or 0, since the early and late objects have different
  // addresses and the texts could not match otherwise.
  for (int i = 0; i < ops.PropList.Count(); ++i)
    r += ops.PropList.Get(i) + "@" + std::to_string(ops.PropList.GetObject(i) != nullptr) + ",";
  for (const auto& item : ops.Items()) {
    r += "\nitem name=" + item->name + " json=" + item->json + " class=" + item->classname +
         " comp=" + std::to_string(item->IsComp) + " owner=" + item->ownerName +
         " log=" + std::to_string(item->ParseLog.Count()) + " paths=";
    for (int i = 0; i < item->proplist.Count(); ++i) r += item->proplist.Get(i) + ",";
  }
  return r;
}

// Whether the operations object is asked for before xj runs or only afterwards, it holds the
// same record: after one xj, after two, and for a control with an owner (its owner renamed
// after the runs: the record keeps the name it had when xj ran).
TEST_F(XjOpsTest, AnOperationsObjectAskedForLateHoldsTheSameRecord) {
  for (int runs : {1, 2}) {
    for (bool control : {false, true}) {
      SCOPED_TRACE(std::to_string(runs) + (control ? " control" : " item"));
      // Declared before early and late so that it is destroyed after them; both controls are gone
      // by the time their owner goes.
      rtl::TComponent owner(nullptr);
      owner.SetName("form1");
      std::unique_ptr<rtl::TObject> early, late;
      if (control) {
        early = std::make_unique<TControl>(&owner);
        late = std::make_unique<TControl>(&owner);
      } else {
        early.reset(MakeExampleItem());
        late.reset(MakeExampleItem());
      }
      // Only the early object's operations are asked for before the runs; those of the late one
      // are first asked for in the final comparison.
      tXJOps& earlyOps = xJson().GetOps(early.get());
      for (int i = 0; i < runs; ++i) {
        const std::string a = xj(early.get());
        EXPECT_EQ(xj(late.get()), a);
      }
      // If the late record looked up its owner only when asked for, it would show form2 and differ
      // from the early one.
      owner.SetName("form2");
      const std::string want = RecordOf(earlyOps);
      EXPECT_NE(want.find(control ? "owner=form1" : "class=TItem"), std::string::npos) << want;
      EXPECT_EQ(RecordOf(xJson().GetOps(late.get())), want);
    }
  }
}

TEST_F(XjOpsTest, EntriesGoWithTheirObjects) {
  const size_t before = xJson().ObjectCount();
  // Each pass creates and destroys a TSub, so an entry left behind would push the count past
  // before + 1. Plain tests with FAIL end the run at the first mismatch.
  for (int i = 0; i < 1000000; ++i) {
    TSub sub;
    sub.Value = i;
    if (xj(&sub).empty()) FAIL();
    if (xJson().ObjectCount() != before + 1) FAIL() << "after " << i;
  }
  EXPECT_EQ(xJson().ObjectCount(), before);

  // A record for another object goes with that object too.
  TOpenOps ops;
  {
    TSub gone;
    // These operations were not made for the object, yet the record must go when the object does.
    ops.json(&gone, "g");
    EXPECT_EQ(ops.Items().size(), 1u);
  }
  EXPECT_TRUE(ops.Items().empty());
  TSub kept;
  ops.json(&kept, "");
  // With no saver attached, SaveAll leaves the record in place.
  ops.SaveAll("");
  EXPECT_EQ(ops.Items().size(), 1u);
}

TEST_F(XjOpsTest, XjtoObjectLoadsOrFailsWithoutChangingTheClassTypeName) {
  TItem item;
  EXPECT_TRUE(xjson::xjtoObject(R"({"$type":"TItem","Name":"b","Sub":{"$type":"TSub","Value":2}})", &item));
  EXPECT_EQ(item.Name, "b");
  EXPECT_EQ(item.Sub->Value, 2);
  EXPECT_TRUE(xjson::xjtoObject(R"({"Name":"c"})", &item));  // no class-type member needed
  EXPECT_EQ(item.Name, "c");

  LoggedRecords records;
  // Covers empty, cut-off, non-object and non-JSON text, and a value of the wrong type. After each
  // failure the class-type name and the resolver must be as before, because both are static and
  // the next run depends on them.
  for (const char* bad : {"", "{", "[1]", "{\"Name\":", "nonsense", "{\"Count\":\"x\",\"Name\":\"d\"}"}) {
    EXPECT_FALSE(xjson::xjtoObject(bad, &item)) << bad;
    EXPECT_EQ(xjson::XPersistence::ClassTypeVariable, "$type");
    EXPECT_EQ(xjson::XPersistence::FIOReference, nullptr);
  }
  EXPECT_TRUE(records.Has(" tXJOps.LoadObject - no json"));
  EXPECT_TRUE(records.HasPrefix(" tXJOps.LoadObject = "));
  EXPECT_EQ(xj(&item).rfind(R"({"$type":"TItem")", 0), 0u);  // the next xj still writes it
}

TEST_F(XjOpsTest, AGenericListOfObjectsIsRefilled) {
  TDoc doc;
  for (const char* s : {"p", "q"}) {
    auto* h = new TStringHolder;
    h->Text = s;
    doc.Lines->Add(h);
  }
  doc.After = "z";
  const std::string text = xj(&doc);
  TDoc back;
  // The target starts with one element, so a final count of 2 shows that loading replaces the
  // contents; appending would give 3.
  back.Lines->Add(new TStringHolder);
  ASSERT_TRUE(xjson::xjtoObject(text, &back));
  ASSERT_EQ(back.Lines->Count(), 2);
  EXPECT_EQ((*back.Lines)[1]->Text, "q");
  EXPECT_EQ(back.After, "z");
  EXPECT_EQ(xj(&back), text);
}

TEST_F(XjOpsTest, PathListsAndModes) {
  TOpenOps ops;
  ops.ap("Kind");
  // Differs from the entry before only in case, so it is not added again. A path that already
  // starts with root, in any case, gets no second prefix.
  ops.ap("kind");
  ops.ap("Root.x");
  EXPECT_EQ(ops.slp.CommaText(), "root.Kind,Root.x");
  EXPECT_EQ(ops.checkProp("root.a"), "root.a");
  ops.reset();
  // The same as ap but with a star at the end, which makes the path a pattern.
  ops.apo("data");
  EXPECT_EQ(ops.slp.CommaText(), "root.data*");

  ops.reset();
  ops.mode = xjson::xjInc;
  ops.ap("root.data.Name");
  // In include mode a nested path also needs its container, or the writer would never reach it. So
  // root.data.Name brings in root.data ahead of it; root itself is not added.
  ops.MakeArray();
  EXPECT_EQ(ops.props, (xjson::XExcludePropertyListArray{"root.data", "root.data.Name"}));

  // Include mode: a message with only data.Value; the pattern admits everything under Sub.
  TMessage msg;
  msg.guid = "g";
  msg.data->Value = 5;
  // reset empties the path list but leaves the mode, so these runs are still in include mode.
  ops.reset();
  ops.ap("root.data.Value");
  EXPECT_EQ(ops.json(&msg, "m")->json, R"({"$type":"TMessage","data":{"$type":"TSub","Value":5}})");
  ops.reset();
  ops.apo("gu");
  EXPECT_EQ(ops.json(&msg, "")->json, R"({"$type":"TMessage","guid":"g"})");
  // The record with no given name is called "0", although the record "m" was added before it.
  EXPECT_EQ(ops.added, (std::vector<std::string>{"m", "0"}));

  ops.reset();
  ops.mode = xjson::xjEx;
  ops.ap("guid");
  // Only the inner value is excluded, so data is still written, holding just its class type.
  ops.ap("data.Value");
  EXPECT_EQ(ops.json(&msg, "")->json,
            R"({"$type":"TMessage","channel":"","data":{"$type":"TSub"},"from":"","kind":"","stamp":"","text":"","to":""})");
  ops.mode = xjson::xjDef;  // the list has no effect
  EXPECT_NE(ops.json(&msg, "")->json.find(R"("guid":"g")"), std::string::npos);

  // The class-type member is left out for this object's runs, and the static name is "$type" again
  // afterwards.
  ops.NoClassType = true;
  EXPECT_EQ(ops.json(&msg, "")->json.find("$type"), std::string::npos);
  EXPECT_EQ(xjson::XPersistence::ClassTypeVariable, "$type");
}

TEST_F(XjOpsTest, ApdApFromAndTheStringOperations) {
  TOpenOps none;
  // Made without an object, so there are no properties to add and the count is zero.
  EXPECT_EQ(none.apd(), 0);
  EXPECT_EQ(none.slp.Count(), 0);
  TPanel panel;
  TOpenOps ops(&panel);
  // The panel has eleven published properties; without OnClick ten remain.
  EXPECT_EQ(ops.apd(), 10);  // every property but the event
  EXPECT_EQ(ops.slp.IndexOf("root.OnClick"), -1);
  // The returned list has the paths as given by the prefix, "sub.Color", while the operations' own
  // list gets them below root, "root.sub.Color".
  std::unique_ptr<rtl::TStringList> from = ops.ApFrom("sub", &panel);
  EXPECT_EQ(from->Get(0), "sub.Color");
  EXPECT_GE(ops.slp.IndexOf("root.sub.Color"), 0);
  EXPECT_EQ(ops.ApFrom("x", nullptr)->Count(), 0);

  // Position -1 removes the last piece and position 0 the first.
  EXPECT_EQ(xjson::txStr::chop("root.a.b", '.', -1), "root.a");
  EXPECT_EQ(xjson::txStr::chop("root.a.b", '.', 0), "a.b");
  // The empty piece between the two dots counts, which makes three: "a", "" and "b".
  EXPECT_EQ(xjson::txStr::sep("a..b", '.')->Count(), 3);
  rtl::TStringList paths;
  paths.SetDelimiter('.');
  paths.Add("root.a.b");
  // Gives the ancestors of a path from the nearest up to root, without the path itself.
  EXPECT_EQ(xjson::txStr::Spider(paths)->CommaText(), "root.a,root");
}

TEST_F(XjOpsTest, RecordsMetaAndNiceJson) {
  TOpenOps ops;
  TItem item;
  xjson::tXJItem* rec = ops.json(&item, "first");
  // The meta text describes the record but leaves out its json, so copy.json has to be set
  // separately below.
  EXPECT_EQ(rec->MetaJson(),
            R"({"$type":"tXJItem","classname":"TItem","IsComp":false,"name":"first","ownerName":"","ParentName":""})");
  xjson::tXJItem copy;
  copy.SetMetaJson(rec->MetaJson());
  EXPECT_EQ(copy.name, "first");
  EXPECT_EQ(copy.classname, "TItem");
  copy.json = R"({"a":1,"b":[1,2]})";
  EXPECT_EQ(copy.niceJson(), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}");
  // Text whose top level is not an object is returned unchanged.
  copy.json = "[1]";
  EXPECT_EQ(copy.niceJson(), "[1]");
  copy.json = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(copy.niceJson(), copy.json);  // too deep to render: kept as it is

  // Without a saver the store operations fail in order.
  LoggedRecords records;
  // With no saver there is no text to load, so it ends the same way as empty json: a log line and
  // an empty result.
  EXPECT_EQ(ops.LoadObject(&item, "f", "n"), "");
  EXPECT_TRUE(records.Has(" tXJOps.LoadObject - no json"));
  EXPECT_EQ(ops.LoadMeta("f"), 0);
  EXPECT_EQ(ops.SaveObject(&item, "f", "n"), "");
  EXPECT_EQ(ops.LoadFromJson(&item, ""), "");
}

// A saver that keeps one text.
class TMemorySaver : public xjson::txjSaver {
 public:
  // The file and record names are ignored, so each save overwrites the last text and each load
  // returns it.
  int32_t SaveItemToFile(xjson::tXJItem* item, const std::string&, const std::string&) override {
    text = item->json;
    return 1;
  }
  std::string LoadItemFromFile(const std::string&, const std::string&) override { return text; }
  std::string text;
};

TEST_F(XjOpsTest, SaverStoresAndLoadsRecords) {
  TOpenOps ops;
  auto saver = std::make_unique<TMemorySaver>();
  // Taken before the move, because the unique_ptr is empty afterwards. The pointer stays usable
  // while ops keeps the saver.
  TMemorySaver* s = saver.get();
  ops.AttachSaver(std::move(saver));
  TItem item;
  item.Name = "saved";
  ops.SaveObject(&item, "f", "n");
  EXPECT_NE(s->text.find("saved"), std::string::npos);
  TItem back;
  EXPECT_EQ(ops.LoadObject(&back, "f", "n"), s->text);
  EXPECT_EQ(back.Name, "saved");
  // The stored text no longer parses, so the result is empty even though the saver did return
  // something.
  s->text = "{";
  EXPECT_EQ(ops.LoadObject(&back, "f", "n"), "");
}

TEST_F(XjOpsTest, SettingsSwitchTheJsonClassLoggers) {
  xjson::tXJGlobalSettings& g = xjson::xjGlobals();
  EXPECT_FALSE(g.log());
  EXPECT_TRUE(g.ExComps());
  EXPECT_FALSE(applog::vridCFG("tXJOps").Enabled());
  EXPECT_FALSE(applog::vridCFG("xPersistence").Enabled());
  // One setting drives both the global flag and the loggers of the JSON classes. Each setting
  // changed here is put back, since the settings are shared with the other tests.
  g.setlog(true);
  EXPECT_TRUE(xjson::xJsonLog);
  EXPECT_TRUE(applog::vridCFG("XReader").Enabled());
  g.setlog(false);
  g.setExComps(false);
  EXPECT_FALSE(xjson::xJsonExComps);
  g.setExComps(true);
  g.setlogevents(true);
  EXPECT_TRUE(xjson::xJsonLogEvents);
  g.setlogevents(false);
  g.setlogonlyexcluded(true);
  EXPECT_TRUE(xjson::xJsonLogOnlyExcluded);
  g.setlogonlyexcluded(false);
}

TEST_F(XjOpsTest, LoggedRunsSendTheirLines) {
  LoggedRecords records;
  TSub sub;
  xj(&sub);
  EXPECT_TRUE(records.Has("START OPERATION json"));
  // A plain xj call runs in exclude mode; with no paths listed it writes the whole object.
  EXPECT_TRUE(records.Has("mode = xjEx"));
  EXPECT_TRUE(records.Has("END OPERATION json"));
  EXPECT_TRUE(records.HasPrefix("XJWRITERlog ("));
  EXPECT_TRUE(xjson::xjtoObject(R"({"Value":3})", &sub));
  EXPECT_TRUE(records.Has("START OPERATION LoadFromJson"));
  EXPECT_TRUE(records.HasPrefix("xjREADERlog ("));
}

}  // namespace
}  // namespace ptest
