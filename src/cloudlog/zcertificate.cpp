/*
 * Creates, loads and saves CURVE key pairs and hands them to a socket. Each key is held twice, as
 * binary for libzmq and as Z85 text for the JSON files, and SetKeys fills both forms together.
 * Save writes a public file and a "_secret" file beside it; Load, given the same base name,
 * prefers the secret one.
 */
#include "korvane/cloudlog/zcertificate.h"

#include <sys/stat.h>
#include <zmq.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/zmq_error.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/rtl/files.h"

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

// A key is 40 Z85 characters, which decode to 32 bytes; the length is checked first because
// zmq_z85_decode writes as many bytes as the text calls for. An empty secretTxt leaves the secret
// fields alone and succeeds. When false is returned, some fields may already have changed.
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

// Only warns; the key is still used. Mode 0640 has a group bit and is reported, 0600 is not.
void WarnIfOthersMayRead(const std::string& name, uint32_t mode) {
  if ((mode & (S_IRWXG | S_IRWXO)) == 0) return;
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  CloudLog::Send("Certificate file " + name + " holds a secret key that others may read (mode " + octal + ")",
                 TLogLevel::Warning);
}

// Replaced, never written through: a link planted at the name cannot carry the key away.
void WriteFile(const std::string& name, const std::string& text, uint32_t mode) {
  try {
    rtl::ReplaceFile(name, text, mode);
  } catch (const rtl::EFileError&) {
    throw EZMQError("Unable to save certificate to file " + name + ".");
  }
}

}  // namespace

TZCertificate TZCertificate::Load(const std::string& fileName) {
  std::string secretName = fileName + "_secret";
  struct stat st {};
  // Once the secret file exists there is no fallback: if it cannot be read or parsed, Load fails
  // and names it.
  std::string name = (::stat(secretName.c_str(), &st) == 0) ? secretName : fileName;
  auto fail = [&]() { return EZMQError("Unable to load certificate from file " + name + "."); };
  std::string text;
  uint32_t mode = 0;  // of the very file read
  try {
    text = rtl::ReadFileWithMode(name, mode);
  } catch (const rtl::EFileError&) {
    throw fail();
  }
  // The default constructor would generate a key pair here, only for SetKeys to replace it.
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
  // The secret file repeats the public key, so Load needs just this one. It is written second: if
  // that fails, the public file is already in place.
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
