// Key files as every qdbtool command takes them: read, decrypted, and held
// to the one shape the updater verifies. Each function prints its own
// one-line error and returns the exit code to end with, or kExitOk.
#pragma once

#include <cryptopp/dsa.h>

#include <string>

#include "signature/key_files.h"

namespace qdb::tool {

// `passin` (a passphrase source, see passphrase.h) may be null: an encrypted
// key is then asked for at the terminal, where there is one.
int ReadPrivateKey(const char* command, const char* path, const char* passin,
                   CryptoPP::DSA::PrivateKey& key);
int ReadPublicKey(const char* command, const char* path, DsaKeyBytes& key);

// "key fingerprint: HEX" on stdout.
void PrintFingerprint(const DsaPublicKey& key);

}  // namespace qdb::tool
