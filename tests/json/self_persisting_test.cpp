// TAO: saving to and loading from its file, the object list and the construction hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "korvane/json/self_persisting.h"
#include "json_test_support.h"
#include "persistence_model.h"
#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/files.h"

namespace ptest {
namespace {

using xjson::TAO;

class SelfPersistingTest : public PersistenceTest {
 protected:
  std::string File(const char* name) { return ::testing::TempDir() + name; }
  // Compares addresses and does not look inside the object, which lets a test ask about an object
  // that has already been destroyed.
  static bool Listed(const TAO* o) {
    return std::find(TAO::ao().begin(), TAO::ao().end(), o) != TAO::ao().end();
  }
};

TEST_F(SelfPersistingTest, SaveAndLoadKeepTextOutsideAscii) {
  auto saved = TAO::New<TSettingsDemo>();
  // The title holds characters of two, three and four UTF-8 bytes. The last lies beyond 16 bits,
  // so as a JSON escape it needs a surrogate pair that loading must join again.
  saved->Title = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  saved->Count = 5;
  saved->SetAOGS("grp");
  saved->Setfn(File("tao_demo.json"));
  ASSERT_TRUE(saved->Save());
  const std::string text = rtl::ReadTextFile(saved->getfn());
  EXPECT_EQ(text.find('\xC3'), std::string::npos);  // written as escapes
  EXPECT_NE(text.find(R"("AOG":"grp")"), std::string::npos);

  auto loaded = TAO::New<TSettingsDemo>();
  loaded->Setfn(saved->getfn());
  ASSERT_TRUE(loaded->Load());
  EXPECT_EQ(loaded->Title, saved->Title);
  EXPECT_EQ(loaded->Count, 5);
  EXPECT_EQ(loaded->AOG(), "");  // read-only: not loaded

  // A file that does not load leaves the object as it was.
  rtl::WriteTextFile(saved->getfn(), "{\"Title\":");
  // The text breaks off after the member name, so parsing fails; the Count loaded earlier must
  // survive.
  EXPECT_FALSE(loaded->Load());
  EXPECT_EQ(loaded->Count, 5);
  std::remove(saved->getfn().c_str());
}

TEST_F(SelfPersistingTest, NoFileNameOrFolderFailsInOrder) {
  LoggedRecords records;
  auto demo = TAO::New<TSettingsDemo>();
  EXPECT_FALSE(demo->Save());
  EXPECT_TRUE(records.Has("Cannot save: no file name set"));
  // The count is taken after Save has logged its failure, so any growth would come from Load.
  const size_t logged = records.texts.size();
  EXPECT_FALSE(demo->Load());
  EXPECT_EQ(records.texts.size(), logged);  // Load logs nothing for a missing file
  // With a name set, Save gets past the first check and fails at the folder, which does not exist.
  demo->Setfn("/no/such/folder/demo.json");
  EXPECT_FALSE(demo->Save());
  EXPECT_FALSE(demo->Load());
}

TEST_F(SelfPersistingTest, NamesListAndConstructionHook) {
  auto demo = TAO::New<TSettingsDemo>();
  // Until a name is set, the class name in parentheses stands in for it; info starts as a bare
  // pair of parentheses.
  EXPECT_EQ(demo->AOName(), "(TSettingsDemo)");
  EXPECT_EQ(demo->info(), "()");
  demo->SetAOName("Demo");
  demo->Setinfo("i");
  EXPECT_EQ(demo->AOName(), "Demo");
  EXPECT_EQ(demo->info(), "i");
  demo->SetAOGS("g");
  EXPECT_EQ(demo->AOG(), "g");
  EXPECT_EQ(demo->created, 1);
  EXPECT_TRUE(Listed(demo.get()));
  // Only the address is kept, to check that destroying the object took it off the list.
  const TAO* gone = demo.get();
  demo.reset();
  EXPECT_FALSE(Listed(gone));

  // The switch is static and affects every TAO made while it is on, so it is put back right after
  // the construction. It keeps the object off the list but does not stop the construction hook.
  TAO::DisableList = true;
  auto hidden = TAO::New<TSettingsDemo>();
  TAO::DisableList = false;
  EXPECT_FALSE(Listed(hidden.get()));
  EXPECT_EQ(hidden->created, 1);
  EXPECT_EQ(rtl::FindClass("TSettingsDemo"), TSettingsDemo::StaticClass());

  // The registry makes these objects through the same construction.
  std::unique_ptr<rtl::TObject> made(rtl::CreateInstance(TSettingsDemo::StaticClass()));
  EXPECT_EQ(static_cast<TSettingsDemo*>(made.get())->created, 1);
  EXPECT_TRUE(Listed(static_cast<TAO*>(made.get())));
}

TEST_F(SelfPersistingTest, ReaderMakesElementsThroughTheConstruction) {
  rtl::TObjectList<TSettingsDemo> list;
  // The elements carry no class-type member, so their class comes from the list's element type.
  ASSERT_TRUE(xjson::xjtoObject(R"([{"Title":"a"},{"Title":"b"}])", &list));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1]->Title, "b");
  // A count of one shows that the hook ran exactly once for an element made by the reader, the
  // same as with New.
  EXPECT_EQ(list[1]->created, 1);
  EXPECT_TRUE(Listed(list[0]));
}

}  // namespace
}  // namespace ptest
