#include "tools/key_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "tools/command.h"
#include "tools/file_io.h"
#include "tools/printing.h"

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
  PrintError(command, "%s: %s", path, reason);
  return code;
}

}  // namespace

int ReadPassphrase(const char* command, const char* source, std::string& passphrase) {
  const std::string_view text(source);
  const std::string rest(text.substr(text.find(':') + 1));
  std::string error;
  if (text.starts_with("file:")) {
    if (!ReadFileBytes(rest.c_str(), passphrase, error)) {
      PrintError(command, "%s", error);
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
  if (!ReadFileBytes(path, pem, error)) {
    PrintError(command, "%s", error);
    return kExitIo;
  }
  if (passin != nullptr) {
    if (const int code = ReadPassphrase(command, passin, passphrase)) return code;
  }
  if (!LoadPrivateKey(pem, &key, passin ? &passphrase : nullptr, &error)) {
    return Refuse(command, path, error, kExitInput);
  }
  const DsaKeyBytes publicHalf = PublicHalf(key);
  if (const std::string problem = KeyShapeProblem(publicHalf.view()); !problem.empty()) {
    return Refuse(command, path, problem, kExitInput);
  }
  return kExitOk;
}

int ReadPublicKey(const char* command, const char* path, DsaKeyBytes& key) {
  std::string pem, error;
  if (!ReadFileBytes(path, pem, error)) {
    PrintError(command, "%s", error);
    return kExitIo;
  }
  if (!LoadPublicKey(pem, &key)) return Refuse(command, path, "not a PEM DSA public key", kExitInput);
  if (const std::string problem = KeyShapeProblem(key.view()); !problem.empty()) {
    return Refuse(command, path, problem, kExitInput);
  }
  return kExitOk;
}

void PrintFingerprint(const DsaPublicKey& key) {
  Print(stdout, "key fingerprint: %s\n", KeyFingerprint(key));
}

}  // namespace qdb::tool
