#include "tools/key_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace qdb::tool {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// Reads descriptor `fd` up to its first line end or its end.
bool ReadDescriptorLine(int fd, std::string& line) {
  line.clear();
  char c;
  int got;
  while ((got = Platform::Default().ReadFile(fd, &c, 1)) == 1 && c != '\n') line += c;
  line = FirstLine(line);  // without a CR before the LF
  return got != -1;
}

int Refuse(const char* command, const char* path, const std::string& reason, int code) {
  std::fprintf(stderr, "qdbtool %s: %s: %s\n", command, path, reason.c_str());
  return code;
}

}  // namespace

int ReadPassphrase(const char* command, const char* source, std::string& passphrase) {
  const std::string_view text(source);
  const std::string rest(text.substr(text.find(':') + 1));
  std::string error;
  if (text.starts_with("file:")) {
    if (!ReadFileBytes(rest.c_str(), passphrase, error)) {
      std::fprintf(stderr, "qdbtool %s: %s\n", command, error.c_str());
      return kExitIo;
    }
    passphrase = FirstLine(passphrase);
  } else if (text.starts_with("env:")) {
    const char* value = std::getenv(rest.c_str());
    if (value == nullptr) return Refuse(command, source, "no such environment variable", kExitInput);
    passphrase = value;
  } else if (text.starts_with("fd:")) {
    char* end = nullptr;
    const long fd = std::strtol(rest.c_str(), &end, 10);
    if (rest.empty() || *end != '\0' || fd < 0 || fd > 1 << 20) {
      return Refuse(command, source, "not a descriptor number", kExitUsage);
    }
    if (!ReadDescriptorLine(static_cast<int>(fd), passphrase)) {
      return Refuse(command, source, std::strerror(errno), kExitIo);
    }
  } else {
    return Refuse(command, source, "a passphrase source is file:PATH, env:VAR or fd:N", kExitUsage);
  }
  return kExitOk;
}

int ReadPrivateKey(const char* command, const char* path, const char* passin,
                   CryptoPP::DSA::PrivateKey& key) {
  std::string pem, error, passphrase;
  if (const int code = ReadInputFile(command, path, kKeyFile, pem)) return code;
  if (passin != nullptr) {
    if (const int code = ReadPassphrase(command, passin, passphrase)) return code;
  }
  if (!LoadPrivateKey(pem, &key, passin ? &passphrase : nullptr, &error)) {
    return Refuse(command, path, error, kExitInput);
  }
  return kExitOk;
}

int ReadPublicKey(const char* command, const char* path, DsaKeyBytes& key) {
  std::string pem, error;
  if (const int code = ReadInputFile(command, path, kKeyFile, pem)) return code;
  if (!LoadPublicKey(pem, &key, &error)) return Refuse(command, path, error, kExitInput);
  return kExitOk;
}

void PrintFingerprint(const DsaPublicKey& key) {
  std::printf("key fingerprint: %s\n", KeyFingerprint(key).c_str());
}

}  // namespace qdb::tool
