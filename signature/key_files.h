// DSA key files for the publisher's tool: PKCS#8 PEM private keys and
// SubjectPublicKeyInfo PEM public keys, as OpenSSL writes and reads them.
#pragma once

#include <cryptopp/dsa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "signature/dsa_verify.h"

namespace qdb {

// A public key's components in the form the verifier takes.
struct DsaKeyBytes {
  std::vector<uint8_t> p, q, g, y;
  DsaPublicKey view() const { return {p, q, g, y}; }
};

// A new key pair with a 1024-bit p and a 160-bit q, as PEM texts; with a
// passphrase the private key is encrypted (PBES2, see pbes2.h).
void GenerateKeyPair(std::string* privatePem, std::string* publicPem,
                     const std::string* passphrase = nullptr);

// False when the text is not a PEM DSA key of that kind, or not one the
// updater can verify with: DSA with a 1024-bit p and a 160-bit q, 1 < g < p
// with g^q = 1 mod p, and 0 < x < q or 1 < y < p with y^q = 1 mod p. The
// key's size, and its numbers' sizes and ranges, are checked before any
// arithmetic, so a key made to cost time is refused at once. An encrypted
// private key needs its passphrase; `reason` (optional) says what failed.
bool LoadPrivateKey(const std::string& pem, CryptoPP::DSA::PrivateKey* key,
                    const std::string* passphrase = nullptr, std::string* reason = nullptr);
bool LoadPublicKey(const std::string& pem, DsaKeyBytes* key, std::string* reason = nullptr);

// Whether `pem` holds a passphrase-encrypted private key (PKCS#8 PBES2).
bool IsEncryptedPrivateKey(const std::string& pem);

// The public half of a private key.
DsaKeyBytes PublicHalf(const CryptoPP::DSA::PrivateKey& key);

// Lowercase hex SHA-256 of the key's SubjectPublicKeyInfo DER: what
// `openssl pkey -pubin -outform DER | sha256sum` prints, so a publisher can
// compare keys by one short line.
std::string KeyFingerprint(const DsaPublicKey& key);

}  // namespace qdb
