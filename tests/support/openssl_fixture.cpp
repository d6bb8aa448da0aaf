/*
 * Drives the openssl command line through files in a folder and uses Crypto++ to read and convert
 * what it writes. MakeOpensslKey generates the PEM files, and LoadKey turns the public one into
 * the byte strings of a TestKey. Signing and verifying then put digest.bin and signature.der
 * beside the key's PEM file, so calls on keys in one folder overwrite each other's files and must
 * not run at the same time.
 */
#include "tests/support/openssl_fixture.h"

#include <cryptopp/dsa.h>
#include <cryptopp/files.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qdb::testing {
namespace {

const std::string kQuiet = " 2>/dev/null";

// Turns a failed command into an exception. OpensslVerify calls Run directly instead, because
// there a refusal is an answer.
void MustRun(const std::string& command) {
  if (Run(command) != 0) throw std::runtime_error("failed: " + command);
}

// Most significant byte first, with leading zeros up to `width`.
Bytes Encode(const CryptoPP::Integer& value, size_t width) {
  Bytes bytes(width);
  value.Encode(bytes.data(), width);
  return bytes;
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

}  // namespace

namespace {

// Scratch folders hold test keys, so they go when the test program ends.
class ScratchFolders {
 public:
  ~ScratchFolders() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    for (const std::string& path : paths_) std::filesystem::remove_all(path, ignored);
  }
  void Add(const std::string& path) { paths_.push_back(path); }

 private:
  std::vector<std::string> paths_;
};

}  // namespace

std::string ScratchFolder() {
  static ScratchFolders folders;
  std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  pattern += "/qdb-signature-XXXXXX";
  // mkdtemp writes the unique name over the X characters in place, so from here on the pattern is
  // the folder's real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  folders.Add(pattern);
  return pattern;
}

int Run(const std::string& command) {
  int status = std::system(command.c_str());
  // A shell ended by a signal has no exit status; -1 cannot be confused with one, since those run
  // from 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TestKey MakeOpensslKey(const std::string& folder) {
  const std::string params = folder + "/params.pem";
  TestKey key;
  key.privatePem = folder + "/openssl-private.pem";
  key.publicPem = folder + "/openssl-public.pem";
  // DSA keys are drawn from domain parameters, so p, q and g go into a file first and the key pair
  // is made from it.
  MustRun("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024"
          " -pkeyopt dsa_paramgen_q_bits:160 -out " + params + kQuiet);
  MustRun("openssl genpkey -paramfile " + params + " -out " + key.privatePem + kQuiet);
  MustRun("openssl pkey -in " + key.privatePem + " -pubout -out " + key.publicPem + kQuiet);
  return LoadKey(key.privatePem, key.publicPem);
}

TestKey LoadKey(const std::string& privatePem, const std::string& publicPem) {
  const std::string der = publicPem + ".der";
  MustRun("openssl pkey -pubin -in " + publicPem + " -outform DER -out " + der + kQuiet);
  CryptoPP::DSA::PublicKey publicKey;
  CryptoPP::FileSource source(der.c_str(), true);
  publicKey.BERDecode(source);
  const auto& group = publicKey.GetGroupParameters();
  TestKey key;
  key.privatePem = privatePem;
  key.publicPem = publicPem;
  key.p = Encode(group.GetModulus(), group.GetModulus().ByteCount());
  key.q = Encode(group.GetSubgroupOrder(), group.GetSubgroupOrder().ByteCount());
  // Padded to the length of p, since either number may happen to have leading zero bytes.
  key.g = Encode(group.GetGenerator(), key.p.size());
  key.y = Encode(publicKey.GetPublicElement(), key.p.size());
  return key;
}

Bytes OpensslSign(const TestKey& key, const Bytes& digest) {
  const std::string folder = FolderOf(key.privatePem);
  WriteAll(folder + "/digest.bin", digest);
  MustRun("openssl pkeyutl -sign -inkey " + key.privatePem + " -in " + folder +
          "/digest.bin -out " + folder + "/signature.der" + kQuiet);
  const Bytes der = ReadAll(folder + "/signature.der");
  // Room for r and s at the length of q each: 40 bytes for a 160-bit q.
  Bytes signature(2 * key.q.size());
  size_t size = CryptoPP::DSAConvertSignatureFormat(
      signature.data(), signature.size(), CryptoPP::DSA_P1363, der.data(),
      der.size(), CryptoPP::DSA_DER);
  signature.resize(size);
  return signature;
}

bool OpensslVerify(const TestKey& key, const Bytes& digest, const Bytes& signature) {
  const std::string folder = FolderOf(key.publicPem);
  // DER adds headers and perhaps a zero byte before each number: for 40 bytes of r and s at most 2
  // + 2 * (2 + 1) = 8 more, which fits in the extra 16. The conversion returns the real size.
  Bytes der(signature.size() + 16);
  der.resize(CryptoPP::DSAConvertSignatureFormat(der.data(), der.size(), CryptoPP::DSA_DER,
                                                 signature.data(), signature.size(),
                                                 CryptoPP::DSA_P1363));
  WriteAll(folder + "/digest.bin", digest);
  WriteAll(folder + "/signature.der", der);
  return Run("openssl pkeyutl -verify -pubin -inkey " + key.publicPem + " -in " + folder +
             "/digest.bin -sigfile " + folder + "/signature.der >/dev/null 2>&1") == 0;
}

}  // namespace qdb::testing
