// Test support: OpenSSL as the second DSA implementation. Keys are made at
// test time in a scratch folder and never kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signature/dsa_verify.h"

namespace qdb::testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder.
std::string ScratchFolder();

// Runs a shell command; returns its exit status.
int Run(const std::string& command);

Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const Bytes& bytes);

// A DSA key pair on disk (PKCS#8 and SubjectPublicKeyInfo PEM) and its
// public components, as the verifier takes them.
struct TestKey {
  std::string privatePem, publicPem;
  Bytes p, q, g, y;
  DsaPublicKey view() const { return {p, q, g, y}; }
};

// A key pair with 1024-bit p and 160-bit q made by `openssl genpkey`.
TestKey MakeOpensslKey(const std::string& folder);
// The public components of a PEM public key.
TestKey LoadKey(const std::string& privatePem, const std::string& publicPem);

// r then s, each as long as q, by `openssl pkeyutl -sign` over the digest.
Bytes OpensslSign(const TestKey& key, const Bytes& digest);
// Whether `openssl pkeyutl -verify` accepts r then s over the digest.
bool OpensslVerify(const TestKey& key, const Bytes& digest, const Bytes& signature);

}  // namespace qdb::testing
