// The property reader: existing objects, members by name, values by kind, containers,
// object creation, references, filtering and the FAIL / SET FAIL lines.
#include <gtest/gtest.h>

#include "korvane/json/persistence.h"
#include "json/property_reader.h"
#include "json/property_writer.h"
#include "json_test_support.h"
#include "persistence_model.h"

namespace ptest {
namespace {

using xjson::XPersistence;
using xjson::XReader;

// Feeds JSON texts to the property reader and checks what arrives in the model objects and in the
// log. Most tests go through Read, which builds a new reader for each call, switches its log on,
// applies the test's own settings and fills an object the test owns. Tests that need the reader
// afterwards, to solve references or to take a returned object or array, build one themselves.
// Many texts put a plain member behind the value under test, which shows whether the reader
// consumed exactly that value and went on.
class PropertyReaderTest : public PersistenceTest {
 protected:
  // Reads `text` into `obj` with a reader configured by `setup`; the log lines are kept.
  template <class Setup>
  void Read(const std::string& text, rtl::TObject* obj, Setup setup) {
    XReader r(text);
    r.log = true;
    // The receiver writes into the fixture's list, so the lines outlive the reader and can still
    // be checked after Read has thrown.
    r.onlog = Collect(lines);
    // Settings are applied after the log is connected and before the first token is read, so a
    // test may also replace the receiver.
    setup(r);
    r.Read(obj);
  }
  void Read(const std::string& text, rtl::TObject* obj) {
    Read(text, obj, [](XReader&) {});
  }
  bool Logged(const std::string& s) const { return Contains(lines, s); }
  // Lines add up over the reads of one test; clear the list between reads when the check goes by
  // index.
  std::vector<std::string> lines;
};

TEST_F(PropertyReaderTest, ExampleTextReadsBackIntoAnEqualObject) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  std::string text;
  XPersistence::SaveSettingsToStream(item.get(), text);
  TItem back;
  // The list must be emptied before it is filled, or the text below would be stale,x,y.
  back.Tags->Add("stale");
  Read(text, &back);
  EXPECT_EQ(back.Name, "a");
  EXPECT_EQ(back.Count, 3);
  EXPECT_TRUE(back.Enabled);
  EXPECT_EQ(back.Ratio, 0.5);
  EXPECT_EQ(back.Kind, TKind::kThree);
  EXPECT_EQ(back.Flags, (rtl::TSet<TKind>{TKind::kOne, TKind::kThree}));
  EXPECT_EQ(back.Stamp.value, 45000.25);
  EXPECT_EQ(back.Sub->Value, 7);
  EXPECT_EQ(back.Tags->CommaText(), "x,y");
  // Saving the loaded object again and comparing the texts also catches a written property that
  // the checks above do not name.
  std::string again;
  XPersistence::SaveSettingsToStream(&back, again);
  EXPECT_EQ(again, text);
}

TEST_F(PropertyReaderTest, MembersMatchByNameInAnyCaseAndUnknownOnesAreSkipped) {
  TItem item;
  item.Count = 4;
  // The class name in the text is not compared with the object's class.
  Read(R"({"$type":"TOther","name":"b","Extra":{"deep":[1,{"x":2}]},"COUNT":null,"Ratio":2})", &item);
  EXPECT_EQ(item.Name, "b");
  EXPECT_EQ(item.Count, 4);  // a null leaves a scalar unchanged
  EXPECT_EQ(item.Ratio, 2);
  // An unknown member with a name of 300 characters must be skipped like a short one, leaving
  // Count to be read.
  std::string longName(300, 'N');
  Read(R"({"$type":"TItem",")" + longName + R"(":1,"Count":5})", &item);
  EXPECT_EQ(item.Count, 5);
}

TEST_F(PropertyReaderTest, ClassTypeMemberIsRequiredWhileItsNameIsSet) {
  TItem item;
  try {
    Read(R"({"Name":"b"})", &item);
    // Reached only when Read did not throw, which would otherwise let the test pass without
    // looking at the message.
    ADD_FAILURE();
  } catch (const xjson::EXReaderException& e) {
    EXPECT_STREQ(e.what(), "\"$type\" property not found in Object descriptor.");
  }
  // The required name follows the setting: {} lacks @class and is refused as well. Once the
  // setting is empty, plain JSON without a class member loads.
  XPersistence::ClassTypeVariable = "@class";
  EXPECT_THROW(Read("{}", &item), xjson::EXReaderException);
  XPersistence::ClassTypeVariable.clear();
  Read(R"({"Name":"b"})", &item);
  EXPECT_EQ(item.Name, "b");
}

TEST_F(PropertyReaderTest, ColoursEventsCharactersAndTheFontRule) {
  TPanel panel;
  // Handler names are looked up in the root object, so the panel has to be set here before OnClick
  // can be bound to its own method.
  XPersistence::FRootObject = &panel;
  // The nulls for a record and a variant and the value for the property ReadOnly must pass without
  // a log line, which the check on lines further down covers.
  Read(R"({"$type":"TPanel","Color":"#102030","Letter":"\u00E9","Big":-9000000000,"OnClick":"clicked",)"
       R"("Font":{"$type":"TFont","Size":9,"IsPixelSize":false},"Where":null,"V":null,"ReadOnly":7})",
       &panel);
  // Six hex digits carry no alpha, and the colour becomes opaque: #102030 gives FF102030.
  EXPECT_EQ(panel.Color.value, 0xFF102030u);
  EXPECT_EQ(panel.Letter, u'\u00E9');
  EXPECT_EQ(panel.Big, -9000000000);
  ASSERT_TRUE(static_cast<bool>(panel.OnClick));
  // Calling the event proves that it is bound to this panel: clicks goes from 0 to 1.
  panel.OnClick(nullptr);
  EXPECT_EQ(panel.clicks, 1);
  // The size 9 in the text grows by 4/3 to 12 because IsPixelSize is false; the next read has it
  // true and keeps 9.
  EXPECT_EQ(panel.Font->Size, 12);  // points of the other toolkit become pixels

  Read(R"({"$type":"TPanel","Color":"gcNull","OnClick":"NoSuchMethod","Font":{"$type":"TFont","Size":9,"IsPixelSize":true}})",
       &panel);
  EXPECT_EQ(panel.Color.value, 0u);
  // A method name that is not found clears the handler bound by the first read instead of keeping
  // it, and it is not logged.
  EXPECT_FALSE(static_cast<bool>(panel.OnClick));
  EXPECT_EQ(panel.Font->Size, 9);
  EXPECT_TRUE(lines.empty()) << lines.front();

  // Our own text round-trips the font.
  std::string text;
  XPersistence::SaveSettingsToStream(panel.Font, text);
  xjson::TFont font;
  Read(text, &font);
  EXPECT_EQ(font.Size, 9);
}

TEST_F(PropertyReaderTest, AValueOfTheWrongTypeEndsTheRead) {
  TItem item;
  // Text for an integer is logged and the exception then leaves Read, so Name, which comes after
  // Count, is never reached. A faulty picture, by contrast, is logged and the read goes on.
  EXPECT_THROW(Read(R"({"$type":"TItem","Count":"many","Name":"b"})", &item), xjson::XJSONReader::EInvalidStateException);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("SET FAIL Count (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(")  xreader.readpropinfovalue"), std::string::npos);
  EXPECT_EQ(item.Name, "");
}

TEST_F(PropertyReaderTest, ContainersAreRefilled) {
  TDoc doc;
  // Each of these old entries would raise a count checked below if its container were not emptied
  // first.
  doc.Lines->Add(new TStringHolder);
  doc.Ints->Add(99);
  doc.Dict->Add("old", new TStringHolder);
  static_cast<TRow*>(doc.Rows->Add())->Cells = 1;
  // Nulls among the elements of Lines and Names are dropped, so both end with two entries. A
  // dictionary is an array of objects with the key as member name, and a picture is a string of
  // hex digits, two for each byte.
  Read(R"({"$type":"TDoc","Lines":[{"$type":"TStringHolder","Text":"p","Size":1},null,)"
       R"({"$type":"TStringHolder","Text":"q","Size":2}],"After":"next",)"
       R"("Ints":[1,2,3],"Bigs":[1099511627776],"Names":["a",null,"b"],"Nums":[1.5,2],)"
       R"("Dict":[{"k":{"$type":"TStringHolder","Size":9}}],"Rows":[{"$type":"TRow","Cells":4},{"$type":"TRow","Cells":5}],)"
       R"("Plain":[{"$type":"TSub","Value":3}],"Picture":"00AB7F"})",
       &doc);
  ASSERT_EQ(doc.Lines->Count(), 2);
  EXPECT_EQ((*doc.Lines)[0]->Text, "p");
  EXPECT_EQ((*doc.Lines)[1]->Size, 2);
  EXPECT_EQ(doc.After, "next");  // the member after the list is read normally
  EXPECT_EQ(std::vector<int32_t>(doc.Ints->begin(), doc.Ints->end()), (std::vector<int32_t>{1, 2, 3}));
  // 1099511627776 is 2 to the power of 40, too large for 32 bits, so a narrowed read would show.
  EXPECT_EQ((*doc.Bigs)[0], int64_t{1} << 40);
  EXPECT_EQ(std::vector<std::string>(doc.Names->begin(), doc.Names->end()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*doc.Nums)[1], 2.0);
  ASSERT_EQ(doc.Dict->Count(), 1);
  EXPECT_EQ((*doc.Dict)["k"]->Size, 9);
  ASSERT_EQ(doc.Rows->Count(), 2);
  EXPECT_EQ(static_cast<TRow*>(doc.Rows->Items(1))->Cells, 5);
  ASSERT_EQ(doc.Plain->Count(), 1);
  EXPECT_EQ(static_cast<TSub*>(doc.Plain->Items(0))->Value, 3);
  EXPECT_EQ(doc.Picture->SaveToStream(), (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
  EXPECT_TRUE(lines.empty()) << lines.front();
}

// Every container kind, filled beforehand, is left empty by a null as by an empty array,
// and the member after it still loads.
TEST_F(PropertyReaderTest, NullOrEmptyArrayEmptiesEveryContainerKind) {
  // Lambdas without captures convert to plain function pointers, which lets one table count
  // containers of different types.
  struct Case {
    const char* member;
    int (*count)(TDoc&);
  };
  const Case cases[] = {
      {"Lines", [](TDoc& d) { return d.Lines->Count(); }},
      {"Ints", [](TDoc& d) { return d.Ints->Count(); }},
      {"Bigs", [](TDoc& d) { return d.Bigs->Count(); }},
      {"Names", [](TDoc& d) { return d.Names->Count(); }},
      {"Nums", [](TDoc& d) { return d.Nums->Count(); }},
      {"Dict", [](TDoc& d) { return d.Dict->Count(); }},
      {"Rows", [](TDoc& d) { return d.Rows->Count(); }},
      {"Plain", [](TDoc& d) { return d.Plain->Count(); }},
  };
  for (const char* value : {"null", "[]", " null "}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.member) + ":" + value);
      // A new document for each case keeps one container's result from affecting the next.
      TDoc doc;
      doc.Lines->Add(new TStringHolder);
      doc.Ints->Add(1);
      doc.Bigs->Add(2);
      doc.Names->Add("old");
      doc.Nums->Add(3.5);
      doc.Dict->Add("old", new TStringHolder);
      doc.Rows->Add();
      doc.Plain->Add(new TSub);
      // Without this check a container that was never filled would pass the test for being empty.
      ASSERT_EQ(c.count(doc), 1);
      lines.clear();
      // Title follows the container, so a null or an array that is not consumed whole would lose
      // it.
      Read(std::string(R"({"$type":"TDoc",")") + c.member + "\":" + value + R"(,"Title":"t"})", &doc);
      EXPECT_EQ(c.count(doc), 0);
      EXPECT_EQ(doc.Title, "t");
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
  }
  // A string list alike.
  for (const char* value : {"null", "[]"}) {
    TItem item;
    item.Tags->Add("stale");
    Read(std::string(R"({"$type":"TItem","Tags":)") + value + R"(,"Name":"n"})", &item);
    EXPECT_EQ(item.Tags->Count(), 0) << value;
    EXPECT_EQ(item.Name, "n");
  }
}

// Text nested far beyond the reader's limit, in known members (read through containers and
// the objects in them) and in unknown ones (skipped), ends in the reader's depth error,
// never in a stack overflow.
TEST_F(PropertyReaderTest, DeepNestingEndsInTheDepthError) {
  constexpr int kLevels = 100000;
  std::string arrays(kLevels, '[');
  arrays.append(kLevels, ']');
  std::string objects;
  for (int i = 0; i < kLevels; ++i) objects += R"({"a":)";
  // The first text nests inside a known list and the second inside an unknown member. The texts
  // built on objects are never closed, so the depth error has to come before the end of the input.
  const std::string texts[] = {
      R"({"$type":"TDoc","Ints":)" + arrays + "}",
      R"({"$type":"TDoc","Unknown":)" + arrays + "}",
      R"({"$type":"TDoc","Unknown":)" + objects,
      R"({"$type":"TDoc","Lines":[{"$type":"TStringHolder","Unknown":)" + arrays,
      R"({"$type":"TDoc","Dict":[{"k":{"$type":"TStringHolder","Unknown":)" + objects,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    TDoc doc;
    EXPECT_THROW(Read(text, &doc), xjson::XJSONReader::ETooManyDepthLevels);
  }
}

TEST_F(PropertyReaderTest, ContainerFaultsAreLoggedAndTheRestLoads) {
  TDoc doc;
  // The bitmap starts with one byte so that the check can tell a picture left alone from one that
  // was emptied.
  doc.Picture->LoadFromStream({1});
  // Missing holds no list, and the reader does not create one: it logs the fault, skips the array
  // and goes on. 0G has an invalid hex digit.
  Read(R"({"$type":"TDoc","Missing":[{"$type":"TStringHolder"}],"Picture":"0G","Title":"t"})", &doc);
  EXPECT_EQ(doc.Title, "t");
  EXPECT_TRUE(Logged("FAIL Missing (No TObjectList<x.test.TStringHolder> object to read into)  xreader.readproperty"))
      << (lines.empty() ? "" : lines.front());
  EXPECT_EQ(doc.Picture->SaveToStream(), std::vector<uint8_t>{1});  // bad hex leaves the bitmap
  Read(R"({"$type":"TDoc","Picture":null,"Title":"u"})", &doc);
  EXPECT_EQ(doc.Title, "u");
}

TEST_F(PropertyReaderTest, ElementsOfUnknownClassFailTheProperty) {
  TDoc doc;
  // Unlike a missing list, an element whose class cannot be used ends the read with an exception
  // after the FAIL line.
  EXPECT_ANY_THROW(Read(R"({"$type":"TDoc","Lines":[{"$type":"TNoSuchClass"}],"Title":"t"})", &doc));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "FAIL Lines (Type \"TNoSuchClass\" not found)  xreader.readproperty");
  // Cleared so that index 0 is the first line of the second read, where the class is known but
  // does not descend from the list's element class.
  lines.clear();
  EXPECT_ANY_THROW(Read(R"({"$type":"TDoc","Lines":[{"$type":"TSub"}],"Title":"t"})", &doc));
  EXPECT_EQ(lines[0], "FAIL Lines (Type \"TSub\" does not inherit from TStringHolder)  xreader.readproperty");
}

// A resolver that records what it is asked.
class TResolver : public rtl::TObject, public xjson::IXPersistenceIO {
 public:
  rtl::TObject* CreateObject(const std::string& name, rtl::TClass base) override {
    // Records the requested name and the base class, with a dash for a null base.
    asked.push_back(name + "/" + (base ? base->Name : "-"));
    // Creation itself is left to the engine, so the reader gets a real object to fill.
    return XPersistence::CreateObject(name, base);
  }
  // Only TSub goes by reference, so the panel's Ref is read as an identifier while the elements of
  // Lines are still read as objects.
  bool NeedsObjectReference(rtl::TClass c) override { return c == TSub::StaticClass(); }
  std::string GetObjectReference(rtl::TObject*) override { return "r1"; }
  rtl::TObject* FindObject(const std::string& id) override { return id == "r1" ? &target : nullptr; }
  void FixOwners(rtl::TObject* o, rtl::TObject* list) override { owners.emplace_back(o, list); }
  std::vector<std::string> asked;
  std::vector<std::pair<rtl::TObject*, rtl::TObject*>> owners;
  // The solved reference points into the resolver, so the resolver must outlive the use of the
  // panel's Ref.
  TSub target;
};

TEST_F(PropertyReaderTest, ResolverMakesObjectsAndReferencesWaitForSolve) {
  TResolver resolver;
  TPanel panel;
  XReader r(std::string(R"({"$type":"TPanel","Ref":"r1"})"));
  r.SetIOReference(&resolver);
  r.Read(&panel);
  // Read only notes the identifier r1 and leaves the property null; SolveReferences then asks the
  // resolver's FindObject and sets it. The reader has to be kept until then, as it holds the
  // pending entry.
  EXPECT_EQ(panel.Ref, nullptr);
  EXPECT_EQ(r.PendingReferences(), 1u);
  r.SolveReferences();
  EXPECT_EQ(panel.Ref, &resolver.target);

  TDoc doc;
  XReader r2(std::string(R"({"$type":"TDoc","Lines":[{"$type":"TStringHolder","Text":"p"}]})"));
  r2.SetIOReference(&resolver);
  r2.Read(&doc);
  // The name comes from the text and the base from the list's element type; here the two are the
  // same.
  EXPECT_EQ(resolver.asked, std::vector<std::string>{"TStringHolder/TStringHolder"});
  ASSERT_EQ(resolver.owners.size(), 1u);
  // For the one element loaded, FixOwners is called once with the list as its second argument.
  EXPECT_EQ(resolver.owners[0].second, doc.Lines);
}

TEST_F(PropertyReaderTest, ComponentsByNameFromTheRootObject) {
  rtl::TComponent root(nullptr);
  auto* button = new rtl::TComponent(&root);
  button->SetName("Button1");
  rtl::TComponent other(nullptr);
  TPanel panel;
  // Comp starts with another component, so the check shows that it was replaced. The name in the
  // text matches Button1 regardless of case.
  panel.Comp = &other;
  Read(R"({"$type":"TPanel","Comp":"button1"})", &panel, [&](XReader& r) {
    r.SetRootObject(&root);
    r.SetExcludeComponents(true);
  });
  EXPECT_EQ(panel.Comp, button);
  // A missing object in the text's place: an object there is skipped with a FAIL line.
  Read(R"({"$type":"TPanel","Ref":{"$type":"TSub","Value":1},"Big":3})", &panel);
  EXPECT_EQ(panel.Big, 3);
  EXPECT_EQ(panel.Ref, nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("FAIL Ref (", 0), 0u);
}

TEST_F(PropertyReaderTest, PathModesFilterAsTheWriterDoes) {
  TItem item;
  Read(R"({"$type":"TItem","Name":"b","Count":2,"Sub":{"$type":"TSub","Value":5}})", &item, [](XReader& r) {
    r.SetMode(xjson::xjInc);
    // Entries match paths regardless of case, and the star takes in both root.Sub and
    // root.Sub.Value. Count is on no entry and keeps its 0.
    r.IncProps = {"root.name", "root.Sub*"};
  });
  EXPECT_EQ(item.Name, "b");
  EXPECT_EQ(item.Count, 0);
  EXPECT_EQ(item.Sub->Value, 5);
  EXPECT_TRUE(Logged("PROPP: root.Count"));
  EXPECT_TRUE(Logged("   '{EXCLUDED}: NOTin IncProps root.Count',"));
  EXPECT_TRUE(Logged("   Reader ffullname: root"));

  TDoc doc;
  Read(R"({"$type":"TDoc","Lines":[{"$type":"TStringHolder","Text":"p","Size":1},{"$type":"TStringHolder","Text":"q","Size":2}]})",
       &doc, [](XReader& r) {
         r.SetMode(xjson::xjEx);
         // The entry has no item number although an element's full name does:
         // root.Lines.Item2.Size is compared as root.Lines.Size, so one entry covers both
         // elements.
         r.ExProps = {"root.Lines.Size"};
       });
  ASSERT_EQ(doc.Lines->Count(), 2);
  EXPECT_EQ((*doc.Lines)[1]->Text, "q");
  EXPECT_EQ((*doc.Lines)[0]->Size, 0);
  EXPECT_EQ((*doc.Lines)[1]->Size, 0);
  EXPECT_TRUE(Logged("Full Name: \"root.Lines.Item2.Size\""));
  // The item part goes together with the doubled dot, leaving root.X.
  EXPECT_EQ(XReader::ChopIndex("root..Item1.X", ".Item"), "root.X");
}

TEST_F(PropertyReaderTest, NewObjectsArraysAndTheRootList) {
  XReader r(std::string(R"({"$type":"TSub","Value":4})"));
  // Given a class instead of an object, Read creates the object and the caller owns it.
  std::unique_ptr<rtl::TObject> made(r.Read(TSub::StaticClass()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<TSub*>(made.get())->Value, 4);

  std::string text;
  {
    xjson::XWriter w(text);
    TSub a, b;
    a.Value = 1;
    b.Value = 2;
    w.WriteArray("Items", {&a, &b});
  }
  // Dropping the opening brace and putting another member in front makes ReadArray search past
  // Other to find Items.
  XReader ra(std::string(R"({"Other":[1],)") + text.substr(1));
  xjson::XObjectArray arr = ra.ReadArray("Items");
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(static_cast<TSub*>(arr[1])->Value, 2);
  // ReadArray returns new objects that the caller has to delete.
  for (auto* o : arr) delete o;

  rtl::TList<int32_t> ints;
  // A list as the target lets the text be a bare array, with no object and no class member around
  // it.
  Read("[1,2,3]", &ints);
  EXPECT_EQ(ints.Count(), 3);
}

}  // namespace
}  // namespace ptest
