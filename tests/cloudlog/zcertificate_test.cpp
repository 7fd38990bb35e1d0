#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cloudlog/zcertificate.h"
#include "cloudlog/zmq_error.h"

using namespace cloudlog;
namespace fs = std::filesystem;

namespace {
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/korvane-cert-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(ZCertificate, SaveAndLoadKeepKeysAndProtectTheSecret) {
  TempDir dir;
  TZCertificate cert;
  ASSERT_EQ(cert.PublicTxt().size(), 40u);
  EXPECT_NE(cert.PublicTxt(), std::string(40, '0'));
  std::string name = (dir.path / "broker").string();
  cert.Save(name);

  struct stat st {};
  ASSERT_EQ(::stat((name + "_secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TZCertificate back = TZCertificate::Load(name);  // reads the _secret file
  EXPECT_EQ(back.PublicTxt(), cert.PublicTxt());
  EXPECT_EQ(back.SecretTxt(), cert.SecretTxt());
  EXPECT_EQ(back.SecretKey(), cert.SecretKey());

  fs::remove(name + "_secret");
  TZCertificate pub = TZCertificate::Load(name);
  EXPECT_EQ(pub.PublicKey(), cert.PublicKey());
  EXPECT_FALSE(pub.HasSecret());
}

TEST(ZCertificate, LoadFailures) {
  TempDir dir;
  std::string missing = (dir.path / "none").string();
  try {
    TZCertificate::Load(missing);
    FAIL();
  } catch (const EZMQError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to load certificate from file " + missing + ".");
  }
  for (const char* text : {"not json", "{\"curve\":{}}", "{\"curve\":{\"public-key\":\"short\"}}", "[1]"}) {
    std::string name = (dir.path / "bad").string();
    std::ofstream(name) << text;
    EXPECT_THROW(TZCertificate::Load(name), EZMQError) << text;
  }
}
