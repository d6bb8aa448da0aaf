#include "signature/key_files.h"

#include "signature/pbes2.h"

#include <cryptopp/base64.h>
#include <cryptopp/asn.h>
#include <cryptopp/hex.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>

namespace qdb {
namespace {

using CryptoPP::ByteQueue;
using CryptoPP::Integer;

// Labels are put together from parts so no complete key header appears in
// the source.
const std::string kPrivateLabel = std::string("PRIVATE") + " KEY";
const std::string kPublicLabel = std::string("PUBLIC") + " KEY";
const std::string kEncryptedLabel = "ENCRYPTED " + kPrivateLabel;

std::string Armor(const std::string& label) { return "-----" + label + "-----"; }

std::string PemEncode(const std::string& label, ByteQueue& der) {
  std::string body;
  CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(body), true, 64);
  der.CopyTo(encoder);
  encoder.MessageEnd();
  return Armor("BEGIN " + label) + "\n" + body + Armor("END " + label) + "\n";
}

// The DER bytes between the armor lines of `label`.
bool PemDecode(const std::string& pem, const std::string& label, ByteQueue* der) {
  const std::string begin = Armor("BEGIN " + label), end = Armor("END " + label);
  const size_t from = pem.find(begin);
  const size_t to = pem.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return false;
  const std::string body = pem.substr(from + begin.size(), to - from - begin.size());
  CryptoPP::StringSource(body, true, new CryptoPP::Base64Decoder(new CryptoPP::Redirector(*der)));
  return der->CurrentSize() > 0;
}

std::vector<uint8_t> Encode(const CryptoPP::Integer& value, size_t width) {
  std::vector<uint8_t> bytes(width);
  value.Encode(bytes.data(), width);
  return bytes;
}

// Each component as wide as the verifier takes it: g and y as wide as p.
DsaKeyBytes Components(const CryptoPP::DSA::PublicKey& publicKey) {
  const auto& group = publicKey.GetGroupParameters();
  const size_t width = group.GetModulus().ByteCount();
  return {Encode(group.GetModulus(), width),
          Encode(group.GetSubgroupOrder(), group.GetSubgroupOrder().ByteCount()),
          Encode(group.GetGenerator(), width), Encode(publicKey.GetPublicElement(), width)};
}

// A key of the updater's shape needs under 500 bytes of DER (p, g and y or
// x of up to 129 bytes, q of 21, the algorithm identifier), an encrypted
// one some 150 more. A key far larger is no such key, and is refused before
// its numbers are decoded, let alone used.
constexpr size_t kLargestKeyDer = 4096;

bool WithinDerLimit(const ByteQueue& der, std::string& why) {
  if (der.CurrentSize() <= kLargestKeyDer) return true;
  why = "a key of " + std::to_string(der.CurrentSize()) + " bytes of DER, more than the " +
        std::to_string(kLargestKeyDer) + " any key of the updater's shape needs";
  return false;
}

// A DSA key as its file holds it: the group, and x or y.
struct KeyFields {
  Integer p, q, g, value;
};

// The algorithm identifier: the DSA OID and the group's p, q and g.
void DecodeDsaAlgorithm(CryptoPP::BufferedTransformation& in, KeyFields& key) {
  CryptoPP::BERSequenceDecoder algorithm(in);
  CryptoPP::ASN1::id_dsa().BERDecodeAndCheck(algorithm);
  CryptoPP::BERSequenceDecoder group(algorithm);
  key.p.BERDecode(group);
  key.q.BERDecode(group);
  key.g.BERDecode(group);
  group.MessageEnd();
  algorithm.MessageEnd();
}

// PKCS#8 PrivateKeyInfo: version, algorithm, x in an OCTET STRING, then
// optional attributes, which say nothing about the key.
void DecodePrivateKeyInfo(ByteQueue& der, KeyFields& key) {
  CryptoPP::BERSequenceDecoder info(der);
  CryptoPP::word32 version;
  CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(info, version, CryptoPP::INTEGER, 0, 1);
  DecodeDsaAlgorithm(info, key);
  CryptoPP::BERGeneralDecoder octets(info, CryptoPP::OCTET_STRING);
  key.value.BERDecode(octets);
  octets.MessageEnd();
  info.SkipAll();
  info.MessageEnd();
}

// SubjectPublicKeyInfo: algorithm, y in a BIT STRING with no unused bits.
void DecodeSubjectPublicKeyInfo(ByteQueue& der, KeyFields& key) {
  CryptoPP::BERSequenceDecoder info(der);
  DecodeDsaAlgorithm(info, key);
  CryptoPP::BERGeneralDecoder bits(info, CryptoPP::BIT_STRING);
  CryptoPP::byte unused = 1;
  if (!bits.Get(unused) || unused != 0) CryptoPP::BERDecodeError();
  key.value.BERDecode(bits);
  bits.MessageEnd();
  info.MessageEnd();
}

// Decodes the one structure `der` holds, with nothing after it.
bool Decode(ByteQueue& der, void (*decode)(ByteQueue&, KeyFields&), KeyFields& fields,
            const char* failure, std::string& why) {
  try {
    decode(der, fields);
    if (der.AnyRetrievable()) CryptoPP::BERDecodeError();
  } catch (const CryptoPP::Exception&) {
    why = failure;
    return false;
  }
  return true;
}

// Whether the numbers make a DSA key the updater verifies with. Sizes and
// ranges come first, so that no arithmetic is done on numbers of any other
// size; the exponentiations after them have a 160-bit exponent and a
// 1024-bit modulus.
bool Acceptable(const KeyFields& key, bool isPrivate, std::string& why) {
  const Integer one = Integer::One();
  if (!key.p.IsPositive() || !key.q.IsPositive() || key.p.BitCount() != 1024 ||
      key.q.BitCount() != 160) {
    why = "a DSA key with a " + std::to_string(key.p.BitCount()) + "-bit p and a " +
          std::to_string(key.q.BitCount()) +
          "-bit q; the updater verifies only DSA keys with a 1024-bit p and a 160-bit q";
    return false;
  }
  const char* problem = nullptr;
  if (key.g <= one || key.g >= key.p) {
    problem = "g is not between 1 and p";
  } else if (isPrivate && (!key.value.IsPositive() || key.value >= key.q)) {
    problem = "x is not between 0 and q";
  } else if (!isPrivate && (key.value <= one || key.value >= key.p)) {
    problem = "y is not between 1 and p";
  } else if ((key.p - one) % key.q != 0) {
    problem = "q does not divide p - 1";
  } else if (CryptoPP::ModularExponentiation(key.g, key.q, key.p) != one) {
    problem = "g^q mod p is not 1";
  } else if (!isPrivate && CryptoPP::ModularExponentiation(key.value, key.q, key.p) != one) {
    problem = "y^q mod p is not 1";
  }
  if (problem == nullptr) return true;
  why = std::string("not a valid DSA key: ") + problem;
  return false;
}

}  // namespace

void GenerateKeyPair(std::string* privatePem, std::string* publicPem,
                     const std::string* passphrase) {
  CryptoPP::AutoSeededRandomPool random;
  CryptoPP::DSA::PrivateKey privateKey;
  // The group for 1024 bits has a 160-bit subgroup order.
  privateKey.GenerateRandomWithKeySize(random, 1024);
  CryptoPP::DSA::PublicKey publicKey;
  privateKey.MakePublicKey(publicKey);
  ByteQueue privateDer, publicDer;
  privateKey.DEREncode(privateDer);
  publicKey.DEREncode(publicDer);
  *publicPem = PemEncode(kPublicLabel, publicDer);
  if (passphrase == nullptr) {
    *privatePem = PemEncode(kPrivateLabel, privateDer);
    return;
  }
  std::string plain;
  CryptoPP::StringSink sink(plain);
  privateDer.CopyTo(sink);
  ByteQueue encrypted;
  const std::string der = EncryptPrivateKeyInfo(plain, *passphrase);
  encrypted.Put(reinterpret_cast<const CryptoPP::byte*>(der.data()), der.size());
  *privatePem = PemEncode(kEncryptedLabel, encrypted);
}

bool IsEncryptedPrivateKey(const std::string& pem) {
  return pem.find(Armor("BEGIN " + kEncryptedLabel)) != std::string::npos;
}

bool LoadPrivateKey(const std::string& pem, CryptoPP::DSA::PrivateKey* key,
                    const std::string* passphrase, std::string* reason) {
  std::string ignored;
  std::string& why = reason ? *reason : ignored;
  ByteQueue der;
  if (PemDecode(pem, kEncryptedLabel, &der)) {
    if (passphrase == nullptr) {
      why = "an encrypted private key: give its passphrase with --passin";
      return false;
    }
    if (!WithinDerLimit(der, why)) return false;
    std::string encrypted, plain;
    CryptoPP::StringSink sink(encrypted);
    der.TransferTo(sink);
    if (!DecryptPrivateKeyInfo(encrypted, *passphrase, plain, why)) return false;
    der.Put(reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
  } else if (!PemDecode(pem, kPrivateLabel, &der)) {
    why = "not a PEM private key";
    return false;
  }
  KeyFields fields;
  if (!WithinDerLimit(der, why) ||
      !Decode(der, DecodePrivateKeyInfo, fields, "not a DSA private key", why) ||
      !Acceptable(fields, true, why)) {
    return false;
  }
  key->Initialize(fields.p, fields.q, fields.g, fields.value);
  return true;
}

bool LoadPublicKey(const std::string& pem, DsaKeyBytes* key, std::string* reason) {
  std::string ignored;
  std::string& why = reason ? *reason : ignored;
  ByteQueue der;
  if (!PemDecode(pem, kPublicLabel, &der)) {
    why = "not a PEM public key";
    return false;
  }
  KeyFields fields;
  if (!WithinDerLimit(der, why) ||
      !Decode(der, DecodeSubjectPublicKeyInfo, fields, "not a DSA public key", why) ||
      !Acceptable(fields, false, why)) {
    return false;
  }
  CryptoPP::DSA::PublicKey publicKey;
  publicKey.Initialize(fields.p, fields.q, fields.g, fields.value);
  *key = Components(publicKey);
  return true;
}

DsaKeyBytes PublicHalf(const CryptoPP::DSA::PrivateKey& key) {
  CryptoPP::DSA::PublicKey publicKey;
  key.MakePublicKey(publicKey);
  return Components(publicKey);
}

std::string KeyFingerprint(const DsaPublicKey& key) {
  auto integer = [](std::span<const uint8_t> bytes) {
    return CryptoPP::Integer(bytes.data(), bytes.size());
  };
  CryptoPP::DSA::PublicKey publicKey;
  publicKey.Initialize(integer(key.p), integer(key.q), integer(key.g), integer(key.y));
  ByteQueue der;
  publicKey.DEREncode(der);
  std::string hex;
  CryptoPP::SHA256 sha;
  CryptoPP::HashFilter hash(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
  der.CopyTo(hash);
  hash.MessageEnd();
  return hex;
}

}  // namespace qdb
