// qdbtool keygen: a DSA key pair for signing updates.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_creation.h"
#include "platform/platform.h"
#include "signature/key_files.h"
#include "tools/arguments.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/key_input.h"
#include "tools/passphrase.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

constexpr char kKeygenUsage[] =
    "[--out-dir DIR | --private FILE --public FILE] [--encrypt [--passout SRC]]";

void PrintKeygenHelp(FILE* out) {
  // The text takes the usage string for %s and the passphrase limit for %zu, in that order, so the
  // limit has to remain a size_t. The exit codes are added by PrintExitCodes.
  std::fprintf(out,
               "usage: qdbtool keygen %s\n\n"
               "Writes a new DSA key pair (1024-bit p, 160-bit q, the only shape the\n"
               "updater verifies): the private key as PKCS#8 PEM, readable by its owner\n"
               "only from the moment it is created, and the public key as\n"
               "SubjectPublicKeyInfo PEM, the form QDB_PUBLIC_KEY takes. By default\n"
               "DIR/qdb-private.pem and DIR/qdb-public.pem in DIR (default '.'), which\n"
               "is made when missing. Existing files are never overwritten. With\n"
               "--encrypt the private key is encrypted (PBES2: PBKDF2-HMAC-SHA256,\n"
               "AES-256-CBC, as OpenSSL reads it) under the passphrase from SRC, taken\n"
               "as OpenSSL's -passout takes it: file:PATH or fd:N (the first line, without\n"
               "its LF) or env:VAR; without --passout it is asked for twice at the\n"
               "terminal, unechoed. An empty passphrase, or one longer than %zu bytes, is\n"
               "refused. Prints the key's fingerprint, the SHA-256 of its\n"
               "SubjectPublicKeyInfo DER.\n\n",
               kKeygenUsage, kLongestPassphrase);
  PrintExitCodes(out);
}

// Creates `path` (binary, so PEM lines end in LF on every system), refusing
// to replace an existing file. False with errno set.
bool WriteNewFile(const std::string& path, const std::string& text, bool ownerOnly) {
  Platform& platform = Platform::Default();
  // The owner-only wish is passed to the creating call itself, so there is no moment at which a
  // private key lies in a file with wider access.
  const int fd = FileCreation::Default().CreateNewFile(path.c_str(), ownerOnly);
  if (fd == -1) return false;
  // A short write counts as a failure: 600 bytes written of 700 is not equal to the size, and the
  // file is removed below.
  const bool written = platform.WriteFile(fd, text.data(), static_cast<uint32_t>(text.size())) ==
                       static_cast<int>(text.size());
  // Saved at once, because closing the file can overwrite errno.
  int reason = errno;
  // The close stands first so that it happens even after a failed write. It must succeed too,
  // since some systems report a write error only then.
  if (platform.CloseFile(fd) == 0 && written) return true;
  if (written) reason = errno;
  // Only a file created by this call can get here, so an existing file is never deleted. The
  // removal may change errno, which is therefore set again afterwards for CannotWrite.
  std::remove(path.c_str());
  errno = reason;
  return false;
}

// The folder and the folders above it, as the platform names them. Only the
// folder's own result counts: a drive ("C:") refuses to be made, and a
// folder above that truly cannot be made shows as the folder's failure.
bool MakeFolders(const std::string& folder) {
  // The search starts at 1 to pass over a leading slash. For "/a/b/c" the loop makes "/a" and
  // "/a/b", and the last call makes "/a/b/c". For "." it finds no separator, and the last call
  // meets a folder that exists, which EEXIST lets pass.
  for (size_t end = folder.find_first_of("/\\", 1); end != std::string::npos;
       end = folder.find_first_of("/\\", end + 1)) {
    FileCreation::Default().CreateFolder(folder.substr(0, end).c_str());
  }
  return FileCreation::Default().CreateFolder(folder.c_str()) == 0 || errno == EEXIST;
}

// Reads errno, so it must be called straight after the failure, before any other call that could
// change it.
int CannotWrite(const std::string& path) {
  PrintError("keygen", "%s", FileFailure("write", path.c_str(), errno));
  return kExitIo;
}

// What is wrong with the options together, or null.
const char* ArgumentProblem(const char* folder, const char* privateName, const char* publicName,
                            const char* encrypt, const char* passout) {
  if (folder && (privateName || publicName)) return "--out-dir and --private/--public exclude each other";
  // The two null tests differ when exactly one of the names was given.
  if ((privateName == nullptr) != (publicName == nullptr)) return "--private and --public go together";
  if (passout && !encrypt) return "--passout needs --encrypt";
  if (encrypt && !passout && !CanAskPassphrase()) {
    return "--encrypt needs --passout SRC when no terminal can ask for the passphrase";
  }
  return nullptr;
}

int RunKeygen(int argc, char** argv) {
  const char *folder = nullptr, *privateName = nullptr, *publicName = nullptr;
  const char *encrypt = nullptr, *passout = nullptr;
  const Option options[] = {{"--out-dir", "a folder", &folder},
                            {"--private", "a file name", &privateName},
                            {"--public", "a file name", &publicName},
                            {"--encrypt", nullptr, &encrypt},
                            {"--passout", "a passphrase source", &passout}};
  std::vector<const char*> none;
  // The limit of 0 refuses any argument that is not an option; the vector is there only because
  // the parser needs one.
  if (const auto exit = ParseArguments(argc, argv, options, none, 0, PrintKeygenHelp)) return *exit;
  if (const char* problem = ArgumentProblem(folder, privateName, publicName, encrypt, passout)) {
    return UsageError(argv[0], problem);
  }
  std::string passphrase;
  if (passout != nullptr) {
    if (const int code = ReadPassphrase("keygen", passout, passphrase)) return code;
  } else if (encrypt != nullptr) {
    if (const int code = AskPassphrase("keygen", "Enter PEM pass phrase:", true, passphrase)) {
      return code;
    }
  }
  // Covers both sources of the passphrase. Without --encrypt the string is empty as well, which is
  // why the option is tested first.
  if (encrypt != nullptr && passphrase.empty()) {
    PrintError("keygen", "an empty passphrase would leave the key unprotected");
    return kExitInput;
  }
  // The default is filled in only after ArgumentProblem has run: there a null folder means that
  // --out-dir was not given, and "." would clash with --private.
  if (folder == nullptr) folder = ".";
  const std::string folderPrefix = std::string(folder) + "/";
  const std::string privatePath = privateName ? privateName : folderPrefix + "qdb-private.pem";
  const std::string publicPath = publicName ? publicName : folderPrefix + "qdb-public.pem";
  // Testing one name is enough, as ArgumentProblem lets the two through only together. When they
  // are given, no folder is made for them.
  if (privateName == nullptr && !MakeFolders(folder)) return CannotWrite(folder);
  std::string privatePem, publicPem;
  // A null passphrase pointer asks for an unencrypted private key.
  GenerateKeyPair(&privatePem, &publicPem, encrypt ? &passphrase : nullptr);
  if (!WriteNewFile(privatePath, privatePem, true)) return CannotWrite(privatePath);
  if (!WriteNewFile(publicPath, publicPem, false)) {
    // The message comes before the removal because it needs the errno of the failed write. The
    // private key made a moment ago is then deleted, so that no half of a pair is left behind.
    const int code = CannotWrite(publicPath);
    std::remove(privatePath.c_str());
    return code;
  }
  DsaKeyBytes publicKey;
  // The key is read back from the PEM text just written, so the fingerprint belongs to the public
  // key file as the user has it.
  LoadPublicKey(publicPem, &publicKey);
  Print(stdout, "private key: %s\npublic key:  %s\n", privatePath, publicPath);
  PrintFingerprint(publicKey.view());
  return kExitOk;
}

}  // namespace

// offersJson is left out and so keeps its default, false.
const Command kKeygenCommand{"keygen", kKeygenUsage, "make a DSA key pair for signing", RunKeygen};

}  // namespace qdb::tool
