#include "cloudlog/zcertificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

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

TZCertificate TZCertificate::Load(const std::string& fileName) {
  std::string secretName = fileName + "_secret";
  struct stat st {};
  std::string name = (::stat(secretName.c_str(), &st) == 0) ? secretName : fileName;
  auto fail = [&]() { return EZMQError("Unable to load certificate from file " + name + "."); };
  std::ifstream in(name, std::ios::binary);
  if (!in) throw fail();
  std::stringstream ss;
  ss << in.rdbuf();
  TZCertificate cert{TNoKeys{}};
  try {
    auto doc = nlohmann::json::parse(ss.str());
    const auto& curve = doc.at("curve");
    std::string pub = curve.at("public-key").get<std::string>();
    std::string sec = curve.contains("secret-key") ? curve.at("secret-key").get<std::string>() : std::string();
    if (!cert.SetKeys(pub, sec)) throw fail();
  } catch (const nlohmann::json::exception&) {
    throw fail();
  }
  return cert;
}

namespace {
void WriteFile(const std::string& name, const std::string& text, mode_t mode) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw EZMQError("Unable to save certificate to file " + name + ".");
  // An existing file keeps its old mode through O_CREAT; set it explicitly.
  bool ok = ::fchmod(fd, mode) == 0;
  const char* p = text.data();
  size_t left = text.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) throw EZMQError("Unable to save certificate to file " + name + ".");
}
}  // namespace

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
