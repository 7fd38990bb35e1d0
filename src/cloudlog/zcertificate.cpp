#include "cloudlog/zcertificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "cloudlog/cloud_log.h"
#include "cloudlog/zmq_error.h"
#include "cloudlog/zsocket.h"

namespace cloudlog {

TZCertificate::TZCertificate() {
  char pub[41] = {0}, sec[41] = {0};
  if (zmq_curve_keypair(pub, sec) != 0 || !SetKeys(pub, sec)) {
    FPublicKey.fill(0);
    FSecretKey.fill(0);
    FPublicTxt.assign(40, '0');
    FSecretTxt.assign(40, '0');
  }
}

bool TZCertificate::SetKeys(const std::string& publicTxt, const std::string& secretTxt) {
  if (publicTxt.size() != 40 || zmq_z85_decode(FPublicKey.data(), publicTxt.c_str()) == nullptr) return false;
  FPublicTxt = publicTxt;
  if (!secretTxt.empty()) {
    if (secretTxt.size() != 40 || zmq_z85_decode(FSecretKey.data(), secretTxt.c_str()) == nullptr) return false;
    FSecretTxt = secretTxt;
  }
  return true;
}

namespace {

// Reads the whole file through one descriptor, so the mode looked at is that of the bytes
// read. False when it cannot be opened or read.
bool ReadWhole(const std::string& name, std::string& text, mode_t& mode) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  mode = st.st_mode;
  char buf[4096];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

void WarnIfOthersMayRead(const std::string& name, mode_t mode) {
  if ((mode & (S_IRWXG | S_IRWXO)) == 0) return;
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  CloudLog::Send("Certificate file " + name + " holds a secret key that others may read (mode " + octal + ")",
                 TLogLevel::Warning);
}

bool WriteAllTo(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A fresh file beside `name`, made by this call alone: O_EXCL and O_NOFOLLOW refuse
// anything planted under the temporary name, and the mode is the final one from the start.
int CreateTemporary(const std::string& name, mode_t mode, std::string& tmp) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
    tmp = name + suffix;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void SyncFolderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a new file and renames it over `name`: whatever stood there (a symbolic link
// included) is replaced, never written through, and a failed write leaves it as it was.
void WriteFile(const std::string& name, const std::string& text, mode_t mode) {
  auto fail = [&]() { return EZMQError("Unable to save certificate to file " + name + "."); };
  std::string tmp;
  int fd = CreateTemporary(name, mode, tmp);
  if (fd < 0) throw fail();
  // The umask may have narrowed the mode; the public file is meant to be readable.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAllTo(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), name.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    throw fail();
  }
  SyncFolderOf(name);
}

}  // namespace

TZCertificate TZCertificate::Load(const std::string& fileName) {
  std::string secretName = fileName + "_secret";
  struct stat st {};
  std::string name = (::stat(secretName.c_str(), &st) == 0) ? secretName : fileName;
  auto fail = [&]() { return EZMQError("Unable to load certificate from file " + name + "."); };
  std::string text;
  mode_t mode = 0;
  if (!ReadWhole(name, text, mode)) throw fail();
  TZCertificate cert{TNoKeys{}};
  try {
    auto doc = nlohmann::json::parse(text);
    const auto& curve = doc.at("curve");
    std::string pub = curve.at("public-key").get<std::string>();
    std::string sec = curve.contains("secret-key") ? curve.at("secret-key").get<std::string>() : std::string();
    if (!cert.SetKeys(pub, sec)) throw fail();
  } catch (const nlohmann::json::exception&) {
    throw fail();
  }
  if (cert.HasSecret()) WarnIfOthersMayRead(name, mode);
  return cert;
}

void TZCertificate::Save(const std::string& fileName) const {
  nlohmann::ordered_json pub;
  pub["curve"]["public-key"] = FPublicTxt;
  WriteFile(fileName, pub.dump(2) + "\n", 0644);
  nlohmann::ordered_json sec;
  sec["curve"]["public-key"] = FPublicTxt;
  sec["curve"]["secret-key"] = FSecretTxt;
  WriteFile(fileName + "_secret", sec.dump(2) + "\n", 0600);
}

void TZCertificate::Apply(TZSocket& socket) const {
  socket.SetCurvePublicKey(FPublicKey.data());
  socket.SetCurveSecretKey(FSecretKey.data());
}

}  // namespace cloudlog
