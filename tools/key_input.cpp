/*
 * Turns key files into key objects in steps: a size-limited read, a passphrase where one applies,
 * then parsing. The first failing step ends the function with its exit code.
 */
#include "tools/key_input.h"

#include <cstdio>

#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/passphrase.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {

int ReadPrivateKey(const char* command, const char* path, const char* passin,
                   CryptoPP::DSA::PrivateKey& key) {
  std::string pem, error, passphrase;
  if (const int code = ReadInputFile(command, path, kKeyFile, pem)) return code;
  // As OpenSSL does: an encrypted key without a passphrase source asks at the terminal.
  const bool ask = passin == nullptr && IsEncryptedPrivateKey(pem) && CanAskPassphrase();
  // A given source is read even when the key turns out not to be encrypted.
  if (passin != nullptr) {
    if (const int code = ReadPassphrase(command, passin, passphrase)) return code;
  } else if (ask) {
    const std::string prompt = std::string("Enter pass phrase for ") + path + ":";
    if (const int code = AskPassphrase(command, prompt, false, passphrase)) return code;
  }
  // Null means that no passphrase was supplied, which differs from an empty one. An encrypted key
  // with no source and no terminal arrives here that way.
  if (!LoadPrivateKey(pem, &key, passin || ask ? &passphrase : nullptr, &error)) {
    return Refuse(command, path, error, kExitInput);
  }
  return kExitOk;
}

// Public keys involve no passphrase, so a parse failure is the only refusal after the read.
int ReadPublicKey(const char* command, const char* path, DsaKeyBytes& key) {
  std::string pem, error;
  if (const int code = ReadInputFile(command, path, kKeyFile, pem)) return code;
  if (!LoadPublicKey(pem, &key, &error)) return Refuse(command, path, error, kExitInput);
  return kExitOk;
}

void PrintFingerprint(const DsaPublicKey& key) {
  Print(stdout, "key fingerprint: %s\n", KeyFingerprint(key));
}

}  // namespace qdb::tool
