// qdbtool keygen: a DSA key pair for signing updates.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "signature/key_files.h"
#include "tools/arguments.h"
#include "tools/command.h"

namespace qdb::tool {
namespace {

constexpr char kUsage[] = "[--out-dir DIR | --private FILE --public FILE]";

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool keygen %s\n\n"
               "Writes a new DSA key pair (1024-bit p, 160-bit q): the private key as\n"
               "PKCS#8 PEM, readable by its owner only, and the public key as\n"
               "SubjectPublicKeyInfo PEM, the form QDB_PUBLIC_KEY takes. By default\n"
               "DIR/qdb-private.pem and DIR/qdb-public.pem in DIR (default '.').\n"
               "Existing files are never overwritten.\n",
               kUsage);
}

// Creates `path` (binary, so PEM lines end in LF on every system), refusing
// to replace an existing file.
bool WriteNewFile(const std::string& path, const std::string& text, bool ownerOnly) {
  Platform& platform = Platform::Default();
  const int fd = platform.CreateNewFile(path.c_str(), ownerOnly);
  if (fd == -1) return false;
  // The text goes out in one call, and a short write counts as failure instead of being continued.
  const bool written = platform.WriteFile(fd, text.data(), static_cast<uint32_t>(text.size())) ==
                       static_cast<int>(text.size());
  // CloseFile stands first in the condition so that the descriptor is closed even after a failed
  // write, and before the file is removed.
  if (platform.CloseFile(fd) != 0 || !written) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
  }
  return true;
}

// Settles both paths and checks them before generating anything, then writes the private key first
// and the public key second. If the second write fails the first file is removed, so a run leaves
// both files or neither behind.
int RunKeygen(int argc, char** argv) {
  const char *folder = ".", *privateName = nullptr, *publicName = nullptr;
  const Option options[] = {{"--out-dir", "a folder", &folder},
                            {"--private", "a file name", &privateName},
                            {"--public", "a file name", &publicName}};
  std::vector<const char*> none;
  if (const auto exit = ParseArguments(argc, argv, options, none, 0, PrintHelp)) return *exit;
  // The two names go together; one alone is a usage error, not a mix with the default name.
  if ((privateName == nullptr) != (publicName == nullptr)) return UsageError(PrintHelp);
  // With --out-dir keys the private key goes to keys/qdb-private.pem. The folder plays no part
  // when both names are given.
  const std::string folderPrefix = std::string(folder) + "/";
  const std::string privatePath = privateName ? privateName : folderPrefix + "qdb-private.pem";
  const std::string publicPath = publicName ? publicName : folderPrefix + "qdb-public.pem";
  std::error_code ignored;  // a folder that cannot be made or read shows in the write below
  // Stops early, before a key is made. CreateNewFile still refuses a file that appears after this
  // check.
  if (std::filesystem::exists(privatePath, ignored) || std::filesystem::exists(publicPath, ignored)) {
    std::fprintf(stderr, "qdbtool keygen: %s or %s exists already\n", privatePath.c_str(),
                 publicPath.c_str());
    return kExitIo;
  }
  // Only the default names get their folder made; the folders of explicit file names must exist
  // already.
  if (privateName == nullptr) std::filesystem::create_directories(folder, ignored);
  std::string privatePem, publicPem;
  GenerateKeyPair(&privatePem, &publicPem);
  if (!WriteNewFile(privatePath, privatePem, true)) {
    std::fprintf(stderr, "qdbtool keygen: cannot write %s: %s\n", privatePath.c_str(),
                 std::strerror(errno));
    return kExitIo;
  }
  if (!WriteNewFile(publicPath, publicPem, false)) {
    std::fprintf(stderr, "qdbtool keygen: cannot write %s\n", publicPath.c_str());
    // Removes only what this run has just created, since WriteNewFile would have failed on an
    // existing file.
    std::filesystem::remove(privatePath, ignored);
    return kExitIo;
  }
  std::printf("private key: %s\npublic key:  %s\n", privatePath.c_str(), publicPath.c_str());
  return kExitOk;
}

const CommandRegistration kKeygen({"keygen", kUsage, "make a DSA key pair for signing", RunKeygen});

}  // namespace
}  // namespace qdb::tool
