// The property writer: the document format, class-typed properties, modes and paths, logging.
#include <gtest/gtest.h>

#include "korvane/json/persistence.h"
#include "json/path_filter.h"
#include "json/property_writer.h"
#include "json_test_support.h"
#include "persistence_model.h"

namespace ptest {
namespace {

using xjson::XPersistence;
using xjson::XWriter;

// Fixture for the property writer. Each Write call makes a fresh XWriter, so mode, lists and
// callbacks set through it last for one document, while the static XPersistence members are shared
// by all runs.
class PropertyWriterTest : public PersistenceTest {
 protected:
  // Writes `obj` with a writer configured by `setup`.
  template <class Setup>
  std::string Write(rtl::TObject* obj, Setup setup) {
    std::string text;
    {
      // The writer gets its own block so that its destructor has run before text is returned;
      // whatever it does on destruction is then part of the result.
      XWriter w(text);
      // Setup has to come before Write, because modes, lists and callbacks steer the walk over the
      // properties.
      setup(w);
      w.Write(obj);
    }
    return text;
  }
  std::string Write(rtl::TObject* obj) {
    return Write(obj, [](XWriter&) {});
  }
};

// Members come in alphabetical order after the class-type member, at both levels. The tests
// compare the whole string, so a change in order, number format or spacing fails them.
constexpr const char* kExample =
    R"({"$type":"TItem","Count":3,"Enabled":true,"Flags":5,"Kind":2,"Name":"a","Ratio":0.5,)"
    R"("Stamp":45000.25,"Sub":{"$type":"TSub","Value":7},"Tags":["x","y"]})";

TEST_F(PropertyWriterTest, ExampleObjectGivesTheDocumentedText) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  EXPECT_EQ(Write(item.get()), kExample);
  // An empty class-type name drops the member from the root and from the nested Sub alike. The
  // name is static, and later tests expect "$type", so it must be back before they run.
  XPersistence::ClassTypeVariable.clear();
  EXPECT_EQ(Write(item.get()),
            R"({"Count":3,"Enabled":true,"Flags":5,"Kind":2,"Name":"a","Ratio":0.5,)"
            R"("Stamp":45000.25,"Sub":{"Value":7},"Tags":["x","y"]})");
}

TEST_F(PropertyWriterTest, OddKindsColoursEventsAndTheFontRule) {
  TPanel panel;
  // The text keeps the low three bytes only: 0xFF102030 becomes "#102030", without the leading FF.
  panel.Color = rtl::TAlphaColor{0xFF102030u};
  panel.Letter = u'\u00E9';
  panel.Big = -5;
  std::string text = Write(&panel);
  // Null objects such as Comp and Ref give an empty string, while an unassigned event gives null.
  // WriteOnly still appears, as null. The members of Font are the exception to the alphabetical
  // order: Family, Size, IsPixelSize.
  EXPECT_EQ(text,
            R"({"$type":"TPanel","Big":-5,"Color":"#102030","Comp":"",)"
            R"("Font":{"$type":"TFont","Family":"","Size":12,"IsPixelSize":true},)"
            R"("Letter":"\u00E9","OnClick":null,"ReadOnly":42,"Ref":"","V":null,"Where":null,"WriteOnly":null})");

  // The all-zero colour is written by name instead of as "#000000".
  panel.Color = rtl::TAlphaColor{0};
  EXPECT_NE(Write(&panel).find(R"("Color":"gcNull")"), std::string::npos);

  // An assigned handler is written by the name its code is published under in the root's class.
  panel.OnClick = rtl::TNotifyEvent(&panel, &TPanel::Clicked);
  EXPECT_NE(Write(&panel).find(R"("OnClick":null)"), std::string::npos);  // no root object
  // Nothing but the root object changes between the two writes, so the handler name can be found
  // only once there is a root whose class publishes it.
  XPersistence::FRootObject = &panel;
  EXPECT_NE(Write(&panel).find(R"("OnClick":"Clicked")"), std::string::npos);
}

TEST_F(PropertyWriterTest, ComponentsByNameOnlyWhenExcluded) {
  TPanel panel;
  rtl::TComponent comp(nullptr);
  comp.SetName("Button1");
  panel.Comp = &comp;
  EXPECT_NE(Write(&panel).find(R"("Comp":{"$type":"TComponent","Name":"Button1"})"), std::string::npos);
  // With components excluded, the nested object shrinks to the component's name as a plain string,
  // with no class-type member.
  EXPECT_NE(Write(&panel, [](XWriter& w) { w.SetExcludeComponents(true); }).find(R"("Comp":"Button1")"),
            std::string::npos);
  // A callback may declare any object a reference.
  std::string text = Write(&panel, [](XWriter& w) {
    // The flag is assigned for whatever property is asked about, so the callback also answers
    // false for Comp and the others, not just true for Font.
    w.OnCustomIsAssignableProperty = [](rtl::TObject*, const std::string& name, bool& a) { a = name == "Font"; };
  });
  EXPECT_NE(text.find(R"("Font":"")"), std::string::npos);
}

TEST_F(PropertyWriterTest, ContainersOfEveryKind) {
  TDoc doc;
  doc.Title = "t";
  for (const char* s : {"p", "q"}) {
    auto* h = new TStringHolder;
    h->Text = s;
    doc.Lines->Add(h);
  }
  // A null element stays in the array as null, so the elements after it would keep their
  // positions.
  doc.Lines->Add(nullptr);
  doc.Ints->Add(1);
  doc.Ints->Add(-2);
  // The value is 1099511627776, too large for 32 bits. The one must be an int64_t before the
  // shift, since shifting a 32-bit int by 40 is undefined.
  doc.Bigs->Add(int64_t{1} << 40);
  doc.Names->Add("n\"1");
  doc.Nums->Add(1.5);
  auto* d = new TStringHolder;
  d->Size = 9;
  // A dictionary is written as an array with one single-member object per entry, the key being the
  // member name: [{"k":{...}}].
  doc.Dict->Add("k", d);
  // Add creates the row itself and returns it under a more general type, hence the cast before
  // Cells can be set.
  static_cast<TRow*>(doc.Rows->Add())->Cells = 4;
  auto* sub = new TSub;
  sub->Value = 3;
  doc.Plain->Add(sub);
  // Binary data is written as two upper-case hex digits per byte, so 0x00 keeps both its zeros and
  // the result is "00AB7F".
  doc.Picture->LoadFromStream({0x00, 0xAB, 0x7F});
  EXPECT_EQ(Write(&doc),
            R"({"$type":"TDoc","After":"","Bigs":[1099511627776],)"
            R"("Dict":[{"k":{"$type":"TStringHolder","Size":9,"Text":""}}],"Ints":[1,-2],)"
            R"("Lines":[{"$type":"TStringHolder","Size":0,"Text":"p"},{"$type":"TStringHolder","Size":0,"Text":"q"},null],)"
            R"("Missing":"","Names":["n\u00221"],"Nums":[1.5],"Picture":"00AB7F",)"
            R"("Plain":[{"$type":"TSub","Value":3}],"Rows":[{"$type":"TRow","Cells":4}],"Title":"t"})");

  // A list at the root gives an array.
  EXPECT_EQ(Write(doc.Ints), "[1,-2]");
  // An emptied picture is still written, as an empty string, rather than being left out.
  doc.Picture->Clear();
  EXPECT_NE(Write(&doc).find(R"("Picture":"")"), std::string::npos);
}

// A resolver that writes TSub objects as reference strings.
class TResolver : public rtl::TObject, public xjson::IXPersistenceIO {
 public:
  // Writing uses the two reference methods below; the creating, finding and owner-fixing methods
  // belong to loading and are stubs here.
  rtl::TObject* CreateObject(const std::string&, rtl::TClass) override { return nullptr; }
  // The comparison is for the exact class, so a descendant of TSub would not be turned into a
  // reference.
  bool NeedsObjectReference(rtl::TClass c) override { return c == TSub::StaticClass(); }
  std::string GetObjectReference(rtl::TObject* o) override { return "ref:" + o->ClassName(); }
  rtl::TObject* FindObject(const std::string&) override { return nullptr; }
  void FixOwners(rtl::TObject*, rtl::TObject*) override {}
};

TEST_F(PropertyWriterTest, ResolverTurnsObjectsIntoReferences) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  TResolver resolver;
  // The writer is given a plain pointer, so the resolver must outlive the run. Here it does, as
  // the writer ends inside Write.
  std::string text = Write(item.get(), [&](XWriter& w) { w.SetIOReference(&resolver); });
  EXPECT_NE(text.find(R"("Sub":"ref:TSub")"), std::string::npos);
  EXPECT_EQ(XPersistence::FIOReference, nullptr);  // the run's resolver stays with the run
}

TEST_F(PropertyWriterTest, ModeZeroExcludesBareNamesOrAsksTheObject) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  // Mode zero compares bare property names without regard to case: "count" removes Count and "SUB"
  // removes Sub.
  std::string text = Write(item.get(), [](XWriter& w) { w.SetExcludeProperties({"count", "SUB"}); });
  EXPECT_EQ(text.find("Count"), std::string::npos);
  // This also proves that nothing below Sub was written, since its class name TSub contains the
  // same letters.
  EXPECT_EQ(text.find("Sub"), std::string::npos);
  EXPECT_NE(text.find("Ratio"), std::string::npos);

  std::vector<std::string> lines;
  // Empties the shared list first, so that Count, excluded by the run above, can be expected in
  // the log as written.
  XPersistence::FExcludeProperties.clear();
  Write(item.get(), [&](XWriter& w) {
    w.Log = true;
    w.onLog = Collect(lines);
    w.SetExcludeProperties({"Name"});
  });
  EXPECT_TRUE(Contains(lines, "   Skipped Name"));
  EXPECT_TRUE(Contains(lines, "   Writing Count"));

  // A custom writer takes a property over.
  text = Write(item.get(), [](XWriter& w) {
    w.SetExcludeProperties({});
    // The callback is asked about each property. Returning early leaves canWrite alone and the
    // writer carries on as usual. For Count it writes both name and value itself, then clears
    // canWrite so that the member is not written twice.
    w.OnCustomWriteProperty = [](rtl::TObject*, const std::string& n, rtl::TTypeKind, xjson::XJSONWriter& jw,
                                 bool& canWrite) {
      if (n != "Count") return;
      jw.WriteName("Count").WriteString("many");
      canWrite = false;
    };
  });
  EXPECT_NE(text.find(R"("Count":"many")"), std::string::npos);
}

// Objects that decide for themselves which properties are saved.
class TPicky : public TSub, public xjson::IXPersistence {
  RTTI_DECLARE(TPicky)
  bool CanSaveProperty(rtl::TObject*, const std::string& n, rtl::TTypeKind) override { return n != "Value"; }
  bool CanLoadProperty(rtl::TObject*, const std::string&, rtl::TTypeKind) override { return true; }
};
RTTI_CLASS(TPicky, TSub, "x.test", [](auto& c) { c.creatable(); })

TEST_F(PropertyWriterTest, ObjectAnswerReplacesExcludeList) {
  // The class-type member is not a property and is not put to CanSaveProperty, so it remains as
  // the only member.
  TPicky picky;
  EXPECT_EQ(Write(&picky), R"({"$type":"TPicky"})");
}

TEST_F(PropertyWriterTest, PathModesWithListsAndPatterns) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  struct Case {
    int mode;
    xjson::XExcludePropertyListArray list;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1, {"ROOT.NAME"}, R"({"$type":"TItem","Count":3,"Enabled":true,"Flags":5,"Kind":2,"Ratio":0.5,)"
                         R"("Stamp":45000.25,"Sub":{"$type":"TSub","Value":7},"Tags":["x","y"]})"},
      {1, {"root.Sub.Value", "root.sub*"}, R"({"$type":"TItem","Count":3,"Enabled":true,"Flags":5,"Kind":2,)"
                                          R"("Name":"a","Ratio":0.5,"Stamp":45000.25,"Sub":{"$type":"TSub"},"Tags":["x","y"]})"},
      {2, {"root.Name", "root.Sub*"}, R"({"$type":"TItem","Name":"a","Sub":{"$type":"TSub","Value":7}})"},
      {2, {"root.Sub"}, R"({"$type":"TItem","Sub":{"$type":"TSub"}})"},
      {2, {"*"}, R"({"$type":"TItem"})"},  // the empty prefix matches nothing
  };
  for (const Case& k : cases) {
    std::string text = Write(item.get(), [&](XWriter& w) {
      w.SetMode(xjson::ModeFromNumber(k.mode));
      (k.mode == 1 ? w.ExProps : w.IncProps) = k.list;
    });
    EXPECT_EQ(text, k.expected) << "mode " << k.mode << " " << k.list[0];
  }
}

TEST_F(PropertyWriterTest, ElementPathsAreCheckedWithoutTheirIndex) {
  TDoc doc;
  for (const char* s : {"p", "q"}) {
    auto* h = new TStringHolder;
    h->Text = s;
    doc.Lines->Add(h);
  }
  std::vector<std::string> lines;
  std::string text = Write(&doc, [&](XWriter& w) {
    w.SetMode(xjson::xjEx);
    w.ExProps = {"root.Lines.Text"};
    w.Log = true;
    w.onLog = Collect(lines);
  });
  EXPECT_NE(text.find(R"("Lines":[{"$type":"TStringHolder","Size":0},{"$type":"TStringHolder","Size":0}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("Title":"")"), std::string::npos);  // the path is back at root after the list
  EXPECT_TRUE(Contains(lines, "Full Name: \"root.Lines.Item1.Text\""));
  EXPECT_TRUE(Contains(lines, "   **CHOPPEDLSIT: root.Lines.Text"));
  EXPECT_TRUE(Contains(lines, "   '{EXCLUDED}: ISin ExProps root.Lines.Text',"));

  EXPECT_EQ(xjson::ChopIndex("root.Lines.Item3.Text", ".Item"), "root.Lines.Text");
  EXPECT_EQ(xjson::ChopIndex("root.Items.Item3.Text", ".Item"), "root.Item3.Text");
  EXPECT_EQ(xjson::ChopIndex("root.Lines.Item3", ".Item"), "root.Lines");
  EXPECT_EQ(xjson::ChopIndex("root.Name", ".Item"), "root.Name");
}

TEST_F(PropertyWriterTest, PropListHoldsEveryPathLetThrough) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  std::string text;
  std::unique_ptr<rtl::TStringList> paths;
  {
    XWriter w(text);
    w.SetMode(xjson::xjEx);
    w.ExProps = {"root.Kind"};
    w.Write(item.get());
    paths = w.TakePropList();
  }
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(paths->CommaText(),
            "root.Count,root.Enabled,root.Flags,root.Name,root.Ratio,root.Stamp,root.Sub,root.Sub.Value,root.Tags");
  EXPECT_EQ(paths->GetObject(paths->IndexOf("root.Sub.Value")), item->Sub);
}

TEST_F(PropertyWriterTest, EventsSkippedInPathModesAndLoggedOnlyWhenAsked) {
  TPanel panel;
  for (bool logEvents : {false, true}) {
    std::vector<std::string> lines;
    std::string text = Write(&panel, [&](XWriter& w) {
      w.SetMode(xjson::xjEx);
      w.Log = true;
      w.LogEvents = logEvents;
      w.onLog = Collect(lines);
    });
    EXPECT_EQ(text.find("OnClick"), std::string::npos);
    EXPECT_EQ(Contains(lines, "   '{EXCLUDED}: exEvents root.OnClick',"), logEvents);
    EXPECT_TRUE(Contains(lines, "   Skipped OnClick"));
  }
  std::vector<std::string> lines;
  Write(&panel, [&](XWriter& w) {
    w.Log = true;
    w.onLog = Collect(lines);
    w.LogOnlyExcluded = true;
    w.SetMode(xjson::xjInc);
    w.IncProps = {"root.Big"};
  });
  EXPECT_TRUE(Contains(lines, "MODE 2 (QE Inc Mode)"));
  EXPECT_FALSE(Contains(lines, "PFN TO CHECK: root.Big"));  // let through: not logged
  EXPECT_TRUE(Contains(lines, "PFN TO CHECK: root.Color"));
  EXPECT_TRUE(Contains(lines, "   '{EXCLUDED}: NOTin IncProps root.Color',"));
}

TEST_F(PropertyWriterTest, NamesWithAccentFragmentsMustMatchExactly) {
  EXPECT_TRUE(xjson::XNameMatches("root.Name", "ROOT.NAME"));
  // A name holding a fragment such as "eacute" is compared with case, since É and é differ by that
  // letter's case alone. The rule looks at the letters only, so "MyString" falls under it too
  // through "ring".
  EXPECT_FALSE(xjson::XNameMatches("root.Eacute", "root.eacute"));
  EXPECT_TRUE(xjson::XNameMatches("root.Eacute", "root.Eacute"));
  EXPECT_FALSE(xjson::XNameMatches("root.MyString", "root.mystring"));  // "ring"
}

TEST_F(PropertyWriterTest, WriteArrayAndPatternsReachTheClassLogger) {
  std::vector<rtl::TObject*> arr;
  TSub a, b;
  b.Value = 2;
  arr = {&a, nullptr, &b};
  std::string text;
  {
    XWriter w(text);
    w.WriteArray("Items", arr);
  }
  EXPECT_EQ(text, R"({"Items":[{"$type":"TSub","Value":0},null,{"$type":"TSub","Value":2}]})");

  LoggedRecords records;
  TSub xmonitor;
  std::string out;
  {
    XWriter w(out);
    w.SetMode(xjson::xjInc);
    w.IncProps = {"root.b*", "root.A*", "root.a*"};
    w.Write(&xmonitor);
    EXPECT_EQ(w.WildIncs()->CommaText(), "root.A,root.b");
    EXPECT_TRUE(w.CheckWild("ROOT.Apple"));
    EXPECT_FALSE(w.CheckWild("root.c"));
    EXPECT_TRUE(w.CheckWild("root.b.xmonitor"));
  }
  EXPECT_TRUE(records.Has("Wildincs (2)"));
  EXPECT_TRUE(records.Has("WILD:root.b.xmonitor = root.A"));
  EXPECT_TRUE(records.Has("WILD:root.b.xmonitor = root.b"));
}

}  // namespace
}  // namespace ptest
