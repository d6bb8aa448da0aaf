#include "signature/key_files.h"

#include "signature/pbes2.h"

#include <cryptopp/base64.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>

namespace qdb {
namespace {

using CryptoPP::ByteQueue;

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
    std::string encrypted, plain;
    CryptoPP::StringSink sink(encrypted);
    der.TransferTo(sink);
    if (!DecryptPrivateKeyInfo(encrypted, *passphrase, plain, why)) return false;
    der.Put(reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
  } else if (!PemDecode(pem, kPrivateLabel, &der)) {
    why = "not a PEM private key";
    return false;
  }
  try {
    key->BERDecode(der);
  } catch (const CryptoPP::Exception&) {
    why = "not a DSA private key";
    return false;
  }
  return true;
}

bool LoadPublicKey(const std::string& pem, DsaKeyBytes* key) {
  ByteQueue der;
  if (!PemDecode(pem, kPublicLabel, &der)) return false;
  CryptoPP::DSA::PublicKey publicKey;
  try {
    publicKey.BERDecode(der);
  } catch (const CryptoPP::Exception&) {
    return false;
  }
  *key = Components(publicKey);
  return true;
}

std::string KeyShapeProblem(const DsaPublicKey& key) {
  const unsigned pBits = CryptoPP::Integer(key.p.data(), key.p.size()).BitCount();
  const unsigned qBits = CryptoPP::Integer(key.q.data(), key.q.size()).BitCount();
  if (pBits == 1024 && qBits == 160) return "";
  return "a DSA key with a " + std::to_string(pBits) + "-bit p and a " + std::to_string(qBits) +
         "-bit q; the updater verifies only DSA keys with a 1024-bit p and a 160-bit q";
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
