// One DSA-1024 verification of a 16-byte digest: ours against OpenSSL's,
// with the same key and signature, made by OpenSSL at start.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "signature/dsa_verify.h"

namespace qdb::bench {
namespace {

using Bytes = std::vector<uint8_t>;

// Also called inside the timed loops, so a verification that fails ends the process with status 1
// instead of yielding a time.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "dsa bench: %s failed\n", what);
    std::exit(1);
  }
}

// DSA needs domain parameters (p, q, g) before a key, hence two contexts: the first generates the
// parameters, the second draws a key from them. The caller owns the returned key.
EVP_PKEY* GenerateKey() {
  EVP_PKEY_CTX* paramContext = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
  EVP_PKEY* params = nullptr;
  Require(paramContext && EVP_PKEY_paramgen_init(paramContext) > 0 &&
              EVP_PKEY_CTX_set_dsa_paramgen_bits(paramContext, 1024) > 0 &&
              EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramContext, 160) > 0 &&
              EVP_PKEY_paramgen(paramContext, &params) > 0,
          "DSA parameter generation");
  EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
  EVP_PKEY* key = nullptr;
  Require(keyContext && EVP_PKEY_keygen_init(keyContext) > 0 &&
              EVP_PKEY_keygen(keyContext, &key) > 0,
          "DSA key generation");
  EVP_PKEY_CTX_free(keyContext);
  EVP_PKEY_free(params);
  EVP_PKEY_CTX_free(paramContext);
  return key;
}

// Writes the number big-endian and left-padded with zeros to exactly `width` bytes: a public key
// that happens to need 127 bytes gets one leading zero byte. The null `value` makes OpenSSL
// allocate the number, so it is freed here.
Bytes Component(EVP_PKEY* key, const char* name, int width) {
  BIGNUM* value = nullptr;
  Require(EVP_PKEY_get_bn_param(key, name, &value) > 0, name);
  Bytes bytes(width);
  BN_bn2binpad(value, bytes.data(), width);
  BN_free(value);
  return bytes;
}

// Members are initialised in the order they are declared, so `key` has to stay ahead of the
// components read from it. The constructor body then signs `digest`, which is filled by that time.
struct Fixture {
  EVP_PKEY* key = GenerateKey();
  Bytes p = Component(key, OSSL_PKEY_PARAM_FFC_P, 128);
  Bytes q = Component(key, OSSL_PKEY_PARAM_FFC_Q, 20);
  Bytes g = Component(key, OSSL_PKEY_PARAM_FFC_G, 128);
  Bytes y = Component(key, OSSL_PKEY_PARAM_PUB_KEY, 128);
  Bytes digest = Bytes(16, 0xA5);
  Bytes der;           // the signature as OpenSSL takes it
  Bytes rs = Bytes(40);  // the same signature as r then s

  Fixture() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = 0;
    // With a null buffer the call only reports the largest length a signature can take.
    Require(EVP_PKEY_sign_init(context) > 0 &&
                EVP_PKEY_sign(context, nullptr, &length, digest.data(), 16) > 0,
            "signing");
    der.resize(length);
    Require(EVP_PKEY_sign(context, der.data(), &length, digest.data(), 16) > 0, "signing");
    // A DER signature varies in length with the values of r and s, so the buffer is cut to the
    // length actually written.
    der.resize(length);
    EVP_PKEY_CTX_free(context);
    // d2i_DSA_SIG advances the pointer it is given, hence a separate cursor.
    const uint8_t* cursor = der.data();
    DSA_SIG* signature = d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    const BIGNUM *r = nullptr, *s = nullptr;
    Require(signature != nullptr, "decoding the signature");
    // r and s still belong to `signature`, so they are copied out before it is freed. Each is
    // padded to 20 bytes, which puts s at offset 20 whatever the size of r.
    DSA_SIG_get0(signature, &r, &s);
    BN_bn2binpad(r, rs.data(), 20);
    BN_bn2binpad(s, rs.data() + 20, 20);
    DSA_SIG_free(signature);
  }
};

const Fixture& TheFixture() {
  // Built on the first call and then shared, so both benchmarks verify the same signature.
  static const Fixture fixture;
  return fixture;
}

void Ours(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const DsaPublicKey key{f.p, f.q, f.g, f.y};
  for (auto _ : state) {
    const bool valid = DsaVerifyWithKey(key, f.digest.data(), 16, f.rs.data(), 40);
    Require(valid, "our verification");
  }
}

void Reference(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) {
    // A new context per iteration puts its setup and release into the measured time.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(f.key, nullptr);
    const bool valid = EVP_PKEY_verify_init(context) > 0 &&
                       EVP_PKEY_verify(context, f.der.data(), f.der.size(),
                                       f.digest.data(), 16) > 0;
    EVP_PKEY_CTX_free(context);
    Require(valid, "OpenSSL's verification");
  }
}

BENCHMARK(Ours)->Name("DsaVerify/ours");
BENCHMARK(Reference)->Name("DsaVerify/reference");

}  // namespace
}  // namespace qdb::bench
