/*
 * Wraps a private key's DER in a passphrase-encrypted envelope and opens it again. Encrypting
 * draws a salt and an IV, derives the AES key from the passphrase, and stores salt, IV and
 * iteration count in clear beside the ciphertext; decrypting reads them back, derives the key
 * again and reverses the cipher. Parameters carries these values between the DER code and the
 * cipher. EncodeAlgorithm and DecodeAlgorithm must agree on the layout, element by element.
 */
#include "signature/pbes2.h"

#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>

namespace qdb {
namespace {

using CryptoPP::OID;
using CryptoPP::SecByteBlock;

const OID kPbes2 = OID(1) + 2 + 840 + 113549 + 1 + 5 + 13;
const OID kPbkdf2 = OID(1) + 2 + 840 + 113549 + 1 + 5 + 12;
const OID kHmacSha256 = OID(1) + 2 + 840 + 113549 + 2 + 9;
const OID kAes256Cbc = OID(2) + 16 + 840 + 1 + 101 + 3 + 4 + 1 + 42;
// kSaltSize applies to new keys only: reading accepts a salt of another length, but holds the IV
// to kBlockSize.
constexpr size_t kKeySize = 32, kBlockSize = 16, kSaltSize = 16;
constexpr CryptoPP::word32 kIterations = 100000;  // a few tenths of a second, once per signing

struct Parameters {
  SecByteBlock salt, iv;
  CryptoPP::word32 iterations = 0;
};

// The passphrase goes in byte for byte, so case and encoding matter. When decrypting, the
// iteration count, and with it the time taken, comes from the file.
SecByteBlock DeriveKey(const std::string& passphrase, const Parameters& parameters) {
  SecByteBlock key(kKeySize);
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>().DeriveKey(
      key, key.size(), 0, reinterpret_cast<const CryptoPP::byte*>(passphrase.data()),
      passphrase.size(), parameters.salt, parameters.salt.size(), parameters.iterations);
  return key;
}

// In CBC mode the filter pads with 1 to 16 bytes, so 32 bytes encrypt to 48; decrypting, it throws
// when the padding is malformed. The source owns the filter and the filter owns the sink, so
// nothing is deleted here.
std::string Transform(CryptoPP::StreamTransformation&& mode, const std::string& input) {
  std::string output;
  CryptoPP::StringSource(input, true,
                         new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(output)));
  return output;
}

void EncodeAlgorithm(CryptoPP::BufferedTransformation& out, const Parameters& p) {
  // An encoder holds its contents back until MessageEnd writes them, with tag and length, to the
  // one around it, so inner sequences must end before outer ones.
  CryptoPP::DERSequenceEncoder algorithm(out);
  kPbes2.DEREncode(algorithm);
  CryptoPP::DERSequenceEncoder pbes2(algorithm);
  {
    CryptoPP::DERSequenceEncoder kdf(pbes2);
    kPbkdf2.DEREncode(kdf);
    CryptoPP::DERSequenceEncoder kdfParameters(kdf);
    CryptoPP::DEREncodeOctetString(kdfParameters, p.salt, p.salt.size());
    CryptoPP::DEREncodeUnsigned(kdfParameters, p.iterations);
    CryptoPP::DERSequenceEncoder prf(kdfParameters);
    kHmacSha256.DEREncode(prf);
    CryptoPP::DEREncodeNull(prf);
    prf.MessageEnd();
    kdfParameters.MessageEnd();
    kdf.MessageEnd();
  }
  CryptoPP::DERSequenceEncoder cipher(pbes2);
  kAes256Cbc.DEREncode(cipher);
  CryptoPP::DEREncodeOctetString(cipher, p.iv, p.iv.size());
  cipher.MessageEnd();
  pbes2.MessageEnd();
  algorithm.MessageEnd();
}

// Throws CryptoPP::BERDecodeErr on anything but the one scheme.
void DecodeAlgorithm(CryptoPP::BufferedTransformation& in, Parameters& p) {
  CryptoPP::BERSequenceDecoder algorithm(in);
  kPbes2.BERDecodeAndCheck(algorithm);
  CryptoPP::BERSequenceDecoder pbes2(algorithm);
  {
    CryptoPP::BERSequenceDecoder kdf(pbes2);
    kPbkdf2.BERDecodeAndCheck(kdf);
    CryptoPP::BERSequenceDecoder kdfParameters(kdf);
    CryptoPP::BERDecodeOctetString(kdfParameters, p.salt);
    // Limits the work a file can demand: 0 or 10000001 iterations throw here, before DeriveKey
    // runs.
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(kdfParameters, p.iterations, CryptoPP::INTEGER, 1, 10000000);
    CryptoPP::word32 keyLength = kKeySize;
    // The key length is optional and EncodeAlgorithm leaves it out, so the next tag decides: an
    // INTEGER is the length, otherwise 32 stands.
    if (!kdfParameters.EndReached() && kdfParameters.PeekByte() == CryptoPP::INTEGER) {
      CryptoPP::BERDecodeUnsigned(kdfParameters, keyLength);
    }
    // The PRF defaults to HMAC-SHA1, which this scheme does not take.
    if (keyLength != kKeySize || kdfParameters.EndReached()) CryptoPP::BERDecodeError();
    CryptoPP::BERSequenceDecoder prf(kdfParameters);
    kHmacSha256.BERDecodeAndCheck(prf);
    // The NULL that EncodeAlgorithm writes may also be absent.
    if (!prf.EndReached()) CryptoPP::BERDecodeNull(prf);
    prf.MessageEnd();
    kdfParameters.MessageEnd();
    kdf.MessageEnd();
  }
  CryptoPP::BERSequenceDecoder cipher(pbes2);
  kAes256Cbc.BERDecodeAndCheck(cipher);
  CryptoPP::BERDecodeOctetString(cipher, p.iv);
  // The cipher gets only a pointer to the IV, so a shorter one would be read past its end.
  if (p.iv.size() != kBlockSize) CryptoPP::BERDecodeError();
  cipher.MessageEnd();
  pbes2.MessageEnd();
  algorithm.MessageEnd();
}

}  // namespace

std::string EncryptPrivateKeyInfo(const std::string& der, const std::string& passphrase) {
  CryptoPP::AutoSeededRandomPool random;
  Parameters parameters{SecByteBlock(kSaltSize), SecByteBlock(kBlockSize), kIterations};
  // Salt and IV must be filled before DeriveKey and the cipher use them. Fresh values make the
  // same key and passphrase encrypt differently each time.
  random.GenerateBlock(parameters.salt, parameters.salt.size());
  random.GenerateBlock(parameters.iv, parameters.iv.size());
  const SecByteBlock key = DeriveKey(passphrase, parameters);
  const std::string encrypted = Transform(
      CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption(key, key.size(), parameters.iv), der);

  std::string out;
  CryptoPP::StringSink sink(out);
  CryptoPP::DERSequenceEncoder info(sink);
  EncodeAlgorithm(info, parameters);
  CryptoPP::DEREncodeOctetString(info, reinterpret_cast<const CryptoPP::byte*>(encrypted.data()),
                                 encrypted.size());
  info.MessageEnd();
  return out;
}

bool DecryptPrivateKeyInfo(const std::string& encrypted, const std::string& passphrase,
                           std::string& der, std::string& reason) {
  Parameters parameters;
  SecByteBlock data;
  // The whole structure is read before the slow key derivation. Truncated or malformed DER gets
  // the same reason as another scheme.
  try {
    CryptoPP::StringSource source(encrypted, true);
    CryptoPP::BERSequenceDecoder info(source);
    DecodeAlgorithm(info, parameters);
    CryptoPP::BERDecodeOctetString(info, data);
    info.MessageEnd();
  } catch (const CryptoPP::Exception&) {
    reason = "encrypted with a scheme other than PBES2 (PBKDF2-HMAC-SHA256, AES-256-CBC)";
    return false;
  }
  const SecByteBlock key = DeriveKey(passphrase, parameters);
  try {
    // der is assigned only after Transform returns, so a failure leaves the caller's value as it
    // was.
    der = Transform(CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption(key, key.size(), parameters.iv),
                    std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  } catch (const CryptoPP::Exception&) {
    reason = "wrong passphrase";
    return false;
  }
  return true;
}

}  // namespace qdb
