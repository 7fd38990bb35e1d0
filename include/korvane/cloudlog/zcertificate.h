#pragma once
// A CURVE key pair: 32-byte public and secret keys and their 40-character Z85 texts.
// Saved as two JSON files with the keys under "curve": the public one, and the one named
// with "_secret" that also holds the secret key and is readable by its owner only. Each is
// written to a fresh file beside its name and renamed into place, so nothing planted under
// the name (a symbolic link) is written through. Loading a secret key that group or others
// may read logs a warning through CloudLog. Failures raise EZMQError.
//
// Ownership: a key pair owns its keys; Apply copies them into a socket. Threading: one
// object on one thread at a time.
#include <array>
#include <cstdint>
#include <string>

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

class TZSocket;

class TZCertificate {
 public:
  // A fresh key pair; both texts are forty "0" characters when generation fails.
  TZCertificate();
  // Loads FILE + "_secret" when it exists, else FILE. Raises EZMQError
  // "Unable to load certificate from file %s." on failure; warns (CloudLog, level Warning)
  // when the file holds a secret key and its mode lets group or others in.
  static TZCertificate Load(const std::string& fileName);
  // Writes FILE (public key only, mode 0644) and FILE + "_secret" (mode 0600), each as a
  // new file renamed over the name. Raises EZMQError when a file cannot be written.
  void Save(const std::string& fileName) const;

  // Sets the socket's CURVE public and secret keys.
  void Apply(TZSocket& socket) const;

  const std::string& PublicTxt() const { return FPublicTxt; }
  const std::string& SecretTxt() const { return FSecretTxt; }
  const std::array<uint8_t, 32>& PublicKey() const { return FPublicKey; }
  const std::array<uint8_t, 32>& SecretKey() const { return FSecretKey; }
  bool HasSecret() const { return !FSecretTxt.empty() && FSecretTxt != std::string(40, '0'); }

 private:
  struct TNoKeys {};
  explicit TZCertificate(TNoKeys) {}
  bool SetKeys(const std::string& publicTxt, const std::string& secretTxt);

  std::array<uint8_t, 32> FPublicKey{};
  std::array<uint8_t, 32> FSecretKey{};
  std::string FPublicTxt;
  std::string FSecretTxt;
};

}  // namespace cloudlog

#pragma GCC visibility pop
