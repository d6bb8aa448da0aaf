// Passphrase encryption of PKCS#8 private keys: PBES2 (RFC 8018) with
// PBKDF2-HMAC-SHA256 and AES-256-CBC, the scheme OpenSSL writes for
// `openssl pkcs8 -topk8 -v2 aes-256-cbc` and `openssl genpkey -aes256`.
#pragma once

#include <string>

namespace qdb {

// EncryptedPrivateKeyInfo DER around a PrivateKeyInfo DER, with a fresh
// salt and IV.
std::string EncryptPrivateKeyInfo(const std::string& der, const std::string& passphrase);

// The PrivateKeyInfo DER, or false with `reason` set: another scheme, or a
// wrong passphrase.
bool DecryptPrivateKeyInfo(const std::string& encrypted, const std::string& passphrase,
                           std::string& der, std::string& reason);

}  // namespace qdb
