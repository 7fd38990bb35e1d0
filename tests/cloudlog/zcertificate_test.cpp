/*
 * Checks how certificates are stored as a pair of files, the public one under the given name and
 * the secret one with "_secret" added. The tests save into a fresh temporary directory, then look
 * at modes, file types and the keys that Load returns. The last test also points the process's
 * logger at a local peer and reads back the warnings that Load sends, so there the connection must
 * be set up before the first Load.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/zcertificate.h"
#include "korvane/cloudlog/zmq_error.h"

using namespace cloudlog;
namespace fs = std::filesystem;

namespace {
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the generated name over the X characters, so the template must be a writable
    // array and not a literal pointer.
    char tmpl[] = "/tmp/korvane-cert-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of the next log record the peer gets; empty when none came.
std::string NextText(cloudlog::testing::TBrokerPeer& peer, int32_t* level = nullptr) {
  // Frames must be taken in wire order, since each pop removes the front one. A record that cannot
  // be decoded also gives an empty text, and then level keeps the caller's value.
  auto m = peer.Receive();
  if (!m) return {};
  m->Pop();         // identity
  m->PopString();   // delimiter
  m->PopEnum(1);    // command
  m->PopString();   // service
  TLogMessageProtocol r;
  if (!m->PopProtocolBuffer(r)) return {};
  if (level) *level = r.Level;
  return r.MessageText;
}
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
  // The mask drops the file type bits; what remains must be read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TZCertificate back = TZCertificate::Load(name);  // reads the _secret file
  EXPECT_EQ(back.PublicTxt(), cert.PublicTxt());
  EXPECT_EQ(back.SecretTxt(), cert.SecretTxt());
  EXPECT_EQ(back.SecretKey(), cert.SecretKey());

  // Without the secret file, Load falls back to the public one, so the public key survives but
  // HasSecret is false.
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
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Load reads it. Opening it again truncates the previous case.
    std::ofstream(name) << text;
    EXPECT_THROW(TZCertificate::Load(name), EZMQError) << text;
  }
}

// A symbolic link planted at either name is replaced by a fresh file; its target is never
// written.
TEST(ZCertificate, SaveReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  for (const char* planted : {"broker_secret", "broker"}) {
    SCOPED_TRACE(planted);
    TempDir dir;
    fs::path victim = dir.path / "victim";
    std::ofstream(victim) << "keep me";
    // The target is 0644, so a secret written through the link would be readable by others.
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    fs::create_symlink(victim, dir.path / planted);

    TZCertificate cert;
    std::string name = (dir.path / "broker").string();
    cert.Save(name);

    EXPECT_EQ(ReadAll(victim), "keep me");
    for (const std::string& file : {name, name + "_secret"}) {
      struct stat st {};
      // lstat looks at the name itself. With stat, a link still in place would report the regular
      // file behind it and pass.
      ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
      EXPECT_EQ(st.st_mode & 0777, file == name ? 0644u : 0600u) << file;
    }
    EXPECT_EQ(TZCertificate::Load(name).SecretTxt(), cert.SecretTxt());
    // Nothing is left behind beside the two files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    // The three entries are the victim, the public file and the secret file; a leftover temporary
    // file would make four.
    EXPECT_EQ(entries, 3u);
  }
}

TEST(ZCertificate, LoadingASecretOthersMayReadLogsAWarning) {
  cloudlog::testing::TBrokerPeer peer;
  CloudLog::Disconnect();
  CloudLog::SetBroker(peer.endpoint);
  CloudLog::SetLogLevel(TLogLevel::Warning);
  TempDir dir;
  std::string name = (dir.path / "broker").string();
  TZCertificate().Save(name);

  TZCertificate::Load(name);  // 0600: nothing to say
  ASSERT_EQ(::chmod((name + "_secret").c_str(), 0640), 0);
  TZCertificate::Load(name);
  ASSERT_EQ(::chmod((name + "_secret").c_str(), 0600), 0);
  fs::remove(name + "_secret");
  TZCertificate::Load(name);  // the public file, 0644, holds no secret: nothing to say
  // The marker closes the sequence: records are read in order, so a warning from the first or
  // third Load would show up in place of one of the two expected texts.
  CloudLog::Send("marker", TLogLevel::Error);

  int32_t level = -1;
  std::string warning = NextText(peer, &level);
  EXPECT_EQ(level, static_cast<int32_t>(TLogLevel::Warning));
  EXPECT_NE(warning.find(name + "_secret"), std::string::npos) << warning;
  EXPECT_NE(warning.find("0640"), std::string::npos) << warning;
  EXPECT_EQ(NextText(peer), "marker");
  // The peer ends with this test, so the logger lets go of its endpoint first.
  CloudLog::Disconnect();
}
