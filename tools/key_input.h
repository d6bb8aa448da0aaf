// Key files as every qdbtool command takes them: read, decrypted, and held
// to the one shape the updater verifies. Each function prints its own
// one-line error and returns the exit code to end with, or kExitOk.
#pragma once

#include <cryptopp/dsa.h>

#include <string>

#include "signature/key_files.h"

namespace qdb::tool {

// A passphrase as OpenSSL takes one: file:PATH (its first line), env:VAR
// or fd:N (the first line read from descriptor N).
int ReadPassphrase(const char* command, const char* source, std::string& passphrase);

// `passin` may be null for a key that is not encrypted.
int ReadPrivateKey(const char* command, const char* path, const char* passin,
                   CryptoPP::DSA::PrivateKey& key);
int ReadPublicKey(const char* command, const char* path, DsaKeyBytes& key);

// "key fingerprint: HEX" on stdout.
void PrintFingerprint(const DsaPublicKey& key);

}  // namespace qdb::tool
