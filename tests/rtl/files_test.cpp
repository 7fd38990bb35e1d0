/*
 * Exercises file reading and writing, folder creation and path splitting against the real file
 * system. The fixture gives its tests a scratch folder path, while the path tests work on plain
 * strings and the running executable. Text reading decodes byte order marks to UTF-8, and failures
 * are expected as exceptions or, for folder creation, as false.
 */
#include "korvane/rtl/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The path depends on the process id alone, so tests in one process reuse it one after another.
// Setup only clears leftovers and does not create the folder: each test must do that before
// writing.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("korvane_files_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Files, NestedFoldersAndRoundTrip) {
  const std::string nested = dir_ + "/a/b/c";
  EXPECT_FALSE(rtl::DirectoryExists(nested));
  ASSERT_TRUE(rtl::ForceDirectories(nested));
  ASSERT_TRUE(rtl::ForceDirectories(nested));  // already there
  const std::string file = nested + "/vrid.json";
  EXPECT_FALSE(rtl::FileExists(file));
  rtl::WriteTextFile(file, "{\"x\":\"é\"}");
  EXPECT_TRUE(rtl::FileExists(file));
  EXPECT_FALSE(rtl::FileExists(nested));
  EXPECT_EQ(rtl::ReadTextFile(file), "{\"x\":\"é\"}");
  rtl::WriteTextFile(file, "short");  // replaces, nothing of the old text left
  EXPECT_EQ(rtl::ReadTextFile(file), "short");
  // A single entry shows that replacing the file left no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1);

  std::vector<uint8_t> bin{0, 1, 0xFF, 0xFE};
  rtl::WriteBinaryFile(file, bin);
  EXPECT_EQ(rtl::ReadBinaryFile(file), bin);

  // A regular file in the middle of the path cannot become a folder, so creation reports false.
  rtl::WriteTextFile(dir_ + "/blocker", "x");
  EXPECT_FALSE(rtl::ForceDirectories(dir_ + "/blocker/sub"));
  EXPECT_FALSE(rtl::ForceDirectories(""));
}

TEST_F(Files, BomsAreHonouredAndRemoved) {
  ASSERT_TRUE(rtl::ForceDirectories(dir_));
  // Strings with embedded zero bytes need an explicit length, or construction would stop at the
  // first zero. The surrogate pair D83D DE00 combines to U+1F600, four bytes in UTF-8; a broken
  // unit becomes U+FFFD.
  struct {
    std::string bytes;
    std::string text;
  } const cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\xEF\xBB\xBFwith bom", "with bom"},
      {std::string("\xFF\xFE" "A\0\xE9\0", 6), "A\xC3\xA9"},
      {std::string("\xFE\xFF\0A\0\xE9", 6), "A\xC3\xA9"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},   // surrogate pair
      {std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\xEF\xBF\xBD" "A"},     // lone high surrogate
      {std::string("\xFF\xFE" "A\0B", 5), "A\xEF\xBF\xBD"},               // odd trailing byte
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string file = dir_ + "/t.txt";
    // Written as raw bytes so that the reader alone decides how the mark is handled.
    rtl::WriteBinaryFile(file, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(rtl::ReadTextFile(file), c.text);
  }
}

TEST_F(Files, FailuresAreClearErrorsAndLoseNothing) {
  EXPECT_THROW(rtl::ReadTextFile(dir_ + "/missing.txt"), rtl::EFileError);
  ASSERT_TRUE(rtl::ForceDirectories(dir_ + "/folder"));
  EXPECT_THROW(rtl::ReadTextFile(dir_ + "/folder"), rtl::EFileError);
  EXPECT_THROW(rtl::WriteTextFile(dir_ + "/no/such/folder/x.txt", "x"), rtl::EFileError);
  EXPECT_THROW(rtl::WriteTextFile(dir_ + "/folder", "x"), rtl::EFileError);
  EXPECT_TRUE(rtl::DirectoryExists(dir_ + "/folder"));
  // Only the subfolder remains, so the failed writes left no partial file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // The throw itself is asserted above; this part checks that the message names the path.
  try {
    rtl::ReadTextFile(dir_ + "/missing.txt");
  } catch (const rtl::EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
  }
}

TEST(FilePaths, SplittingAndExtensions) {
  EXPECT_EQ(rtl::ExtractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(rtl::ExtractFilePath("c.txt"), "");
  EXPECT_EQ(rtl::ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(rtl::ExtractFileName("/a/b/"), "");
  // Only a dot after the last slash starts an extension, so the one in a.d does not count. Of
  // several dots in a name, the last one wins.
  EXPECT_EQ(rtl::ExtractFileExt("/a.d/c"), "");
  EXPECT_EQ(rtl::ChangeFileExt("/a/b.c", ".json"), "/a/b.json");
  EXPECT_EQ(rtl::ChangeFileExt("/a.d/b", ".json"), "/a.d/b.json");
  EXPECT_EQ(rtl::ChangeFileExt("x.tar.gz", ""), "x.tar");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter("/a/"), "/a/");
  const std::string exe = rtl::ExePath();
  EXPECT_TRUE(rtl::FileExists(exe));
  EXPECT_EQ(rtl::ExeFolder() + "/" + rtl::ExtractFileName(exe), exe);
}

}  // namespace
