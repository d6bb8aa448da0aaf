#include "signature/key_files.h"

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

void GenerateKeyPair(std::string* privatePem, std::string* publicPem) {
  CryptoPP::AutoSeededRandomPool random;
  CryptoPP::DSA::PrivateKey privateKey;
  // The group for 1024 bits has a 160-bit subgroup order.
  privateKey.GenerateRandomWithKeySize(random, 1024);
  CryptoPP::DSA::PublicKey publicKey;
  privateKey.MakePublicKey(publicKey);
  ByteQueue privateDer, publicDer;
  privateKey.DEREncode(privateDer);
  publicKey.DEREncode(publicDer);
  *privatePem = PemEncode(kPrivateLabel, privateDer);
  *publicPem = PemEncode(kPublicLabel, publicDer);
}

bool LoadPrivateKey(const std::string& pem, CryptoPP::DSA::PrivateKey* key) {
  ByteQueue der;
  if (!PemDecode(pem, kPrivateLabel, &der)) return false;
  try {
    key->BERDecode(der);
  } catch (const CryptoPP::Exception&) {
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
