/*
 * Makes a complete bundle in memory out of fixed contents. UnsignedTestBundle writes the stored
 * files to disk, has WritePayload add them behind a filler stub and returns the bytes.
 * SignWithBuildKey then appends a trailer made over exactly the content it is given, so changes to
 * the content belong before that call.
 */
#include "tests/support/test_bundle.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bundle/payload_writer.h"
#include "signature/key_files.h"
#include "signature/signing.h"

namespace qdb {

namespace fs = std::filesystem;

const std::map<std::string, std::string>& TestStorage() {
  static const std::map<std::string, std::string> files = {
      {"qdbupdate.exe", std::string(3000, 'u') + "updater"},
      {"prod-kx_pro.qdu", "package description"},
      {"part.qdb", std::string(1 << 20, 'd')},
  };
  return files;
}

std::string UnsignedTestBundle(const fs::path& scratch) {
  std::vector<PayloadFile> files;
  // Spelled out because the map would give the names in sorted order, with part.qdb first. A name
  // missing from TestStorage() makes at() throw.
  for (const char* name : {"qdbupdate.exe", "prod-kx_pro.qdu", "part.qdb"}) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // WritePayload gets its path.
    std::ofstream(scratch / name, std::ios::binary) << TestStorage().at(name);
    files.push_back({name, (scratch / name).string()});
  }
  std::ostringstream out;
  const std::string stub(1000, 'S');
  out << stub;
  std::vector<PayloadEntry> entries;
  std::string error;
  if (!WritePayload(out, stub.size(), files, kWindowsUpdaterName, entries, error)) {
    throw std::runtime_error(error);
  }
  return out.str();
}

std::string SignWithBuildKey(const std::string& content) {
  // Loaded on the first call and kept until the process ends. If loading throws, the static stays
  // unset and the next call tries again.
  static CryptoPP::DSA::PrivateKey* key = [] {
    auto* loaded = new CryptoPP::DSA::PrivateKey;
    if (!LoadPrivateKey(ReadText(QDB_TEST_SIGNING_KEY), loaded)) {
      throw std::runtime_error("cannot load " QDB_TEST_SIGNING_KEY);
    }
    return loaded;
  }();
  return content + MakeTrailer(SignatureKind::BinaryDsa, content, key, nullptr);
}

fs::path Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace qdb
