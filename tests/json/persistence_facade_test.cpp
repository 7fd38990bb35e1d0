// The save and load operations: separators, streams, files and the runs with options.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "korvane/json/persistence.h"
#include "json_test_support.h"
#include "persistence_model.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/format_settings.h"

namespace ptest {
namespace {

using xjson::XPersistence;

// Each test here runs with a comma as the decimal separator, so text formatted with the program's
// own settings would show up as wrong JSON.
class PersistenceFacadeTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // The base set-up runs first, and the scope then takes the decimal separator followed by the
    // thousand separator, the two values that the tests look for after each run.
    saved_ = std::make_unique<rtl::TDecimalSeparatorScope>(',', '.');  // a comma locale
  }
  void TearDown() override {
    // Ending the scope by hand puts the old separators back before the base class tears down. Left
    // to the destructor, that would happen only after TearDown.
    saved_.reset();
    PersistenceTest::TearDown();
  }

 private:
  std::unique_ptr<rtl::TDecimalSeparatorScope> saved_;
};

TEST_F(PersistenceFacadeTest, SeparatorsAreDotForTheRunAndRestoredOnEveryPath) {
  TItem item;
  item.Ratio = 0.5;
  std::string text;
  XPersistence::SaveSettingsToStream(&item, text);
  // With the comma in force the number would come out as 0,5, which JSON reads as a value 0
  // followed by a stray 5.
  EXPECT_NE(text.find(R"("Ratio":0.5)"), std::string::npos);
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, '.');

  TItem back;
  XPersistence::LoadSettingsFromStream(&back, std::string_view(text));
  EXPECT_EQ(back.Ratio, 0.5);
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');

  // A save that fails still restores them.
  XPersistence::FOnCustomWriteProperty = [](rtl::TObject*, const std::string& n, rtl::TTypeKind, xjson::XJSONWriter&,
                                            bool&) {
    // Count is written before Name although the class publishes it later, so the run has produced
    // some text by the time this throws.
    if (n == "Name") throw std::runtime_error("disk full");
  };
  std::string partial;
  EXPECT_THROW(XPersistence::SaveSettingsToStream(&item, partial), std::runtime_error);
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, '.');
  EXPECT_EQ(partial.rfind(R"({"$type":"TItem","Count":0)", 0), 0u);  // what was written is handed over
  // The hook belongs to the class and not to one run, so it would go on throwing in later saves if
  // it stayed set.
  XPersistence::FOnCustomWriteProperty = nullptr;

  // The text lacks its class member and its closing brace and gives Name a number. The test
  // accepts any standard exception, since only the restored separator matters here.
  EXPECT_THROW(XPersistence::LoadSettingsFromStream(&back, std::string_view("{\"Name\":1")), std::exception);
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
}

TEST_F(PersistenceFacadeTest, StreamsAreRewoundAndFilesWritten) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  std::stringstream s;
  XPersistence::SaveSettingsToStream(item.get(), s);
  s.seekg(0, std::ios::end);  // positioned at its end: the load still reads the whole text
  TItem back;
  XPersistence::LoadSettingsFromStream(&back, s);
  EXPECT_EQ(back.Name, "a");

  const std::string fn = ::testing::TempDir() + "facade_item.json";
  XPersistence::SaveSettingsToFile(item.get(), fn);
  TItem fromFile;
  XPersistence::LoadSettingsFromFile(&fromFile, fn);
  // The constructor of TItem makes Sub with Value 0, so 7 can only have come from the file.
  EXPECT_EQ(fromFile.Sub->Value, 7);
  std::remove(fn.c_str());
  // The file was removed just above, so this load meets a missing one. A folder that does not
  // exist must give a save the same error type.
  EXPECT_THROW(XPersistence::LoadSettingsFromFile(&fromFile, fn), rtl::EFileError);
  EXPECT_THROW(XPersistence::SaveSettingsToFile(item.get(), "/no/such/folder/x.json"), rtl::EFileError);
}

TEST_F(PersistenceFacadeTest, OptionedRunsReturnTheirLogAndPaths) {
  std::unique_ptr<TItem> item(MakeExampleItem());
  XPersistence facade;
  std::string text;
  // Mode 1 leaves out the listed paths. The first flag after the list turns the log on: false
  // gives an empty list here, true gives the header lines further down.
  auto quiet = facade.QESaveSettingsToStream(item.get(), 1, {"root.Name"}, false, false, false, false, text);
  EXPECT_EQ(quiet->Count(), 0);
  EXPECT_EQ(text.find("\"Name\""), std::string::npos);
  ASSERT_NE(facade.proplist(), nullptr);
  // proplist holds the full paths the run wrote, nested ones included, so the excluded path is
  // absent and IndexOf gives -1.
  EXPECT_EQ(facade.proplist()->IndexOf("root.Name"), -1);
  EXPECT_GE(facade.proplist()->IndexOf("root.Sub.Value"), 0);

  text.clear();
  auto lines = facade.QESaveSettingsToStream(item.get(), 1, {}, true, false, false, false, text);
  ASSERT_GE(lines->Count(), 3);
  EXPECT_EQ(lines->Get(0), "MODE 1 (QE Ex Mode)");
  EXPECT_EQ(lines->Get(1), "Exclude Components FALSE");
  EXPECT_EQ(lines->Get(2), "Exclude Events TRUE");

  TItem back;
  XPersistence loader;
  // Mode 2 turns the list round and takes only what it names: Count becomes 3, while Name stays
  // empty although the text holds "a". The last flag is the one that excludes components.
  auto readLines = loader.QELoadSettingsFromStream(&back, 2, {"root.Count"}, true, false, false, true, text);
  EXPECT_EQ(back.Count, 3);
  EXPECT_EQ(back.Name, "");
  EXPECT_EQ(readLines->Get(0), "MODE 2 (QE Inc Mode)");
  EXPECT_EQ(readLines->Get(1), "Exclude Components TRUE");
  EXPECT_FALSE(xjson::gExcludeComponents);  // the run's switch stays with the run
}

}  // namespace
}  // namespace ptest
