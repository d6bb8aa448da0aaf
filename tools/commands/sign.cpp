// qdbtool sign: appends a signature trailer to a file in place.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "stream/byte_stream.h"
#include "signature/signing.h"
#include "tools/arguments.h"
#include "signature/built_in_key.h"
#include "bundle/bundle_file.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/key_input.h"
#include "tools/reporting/printing.h"
#include "tools/reporting/verdicts.h"

namespace qdb::tool {
namespace {

// Shared by the help text and the Command entry at the end of the namespace, so a new option has
// to be added here once for both to show it.
constexpr char kSignUsage[] = "--kind binary|text-dsa|text-md5 [--marker M] [--key KEY [--passin SRC]] FILE";

void PrintSignHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool sign %s\n\n"
               "Appends a signature trailer to FILE:\n"
               "  binary    48 bytes: a DSA signature over the MD5 of the whole file;\n"
               "            a PE file first gets a zero checksum and certificate-table\n"
               "            entry and zeros up to a multiple of 8 bytes, so that an\n"
               "            Authenticode signature can follow the trailer\n"
               "  text-dsa  a text block with a DSA signature over the text digest\n"
               "  text-md5  a text block with the marked-text digest (no key needed);\n"
               "            lines with marker M after their first byte are left out\n"
               "Text blocks go on a line of their own. KEY is a PKCS#8 PEM DSA private\n"
               "key with a 1024-bit p and a 160-bit q, the only shape the updater\n"
               "verifies; an encrypted one takes its passphrase from --passin SRC as\n"
               "OpenSSL's -passin does (file:PATH, env:VAR or fd:N), or asks for it at\n"
               "the terminal, unechoed. Prints the key's fingerprint. Signing is\n"
               "deterministic. A file that already ends in a trailer is refused, and so\n"
               "is a binary signature of an updater by a key that is not the private\n"
               "half of the key built into it (65): the updater would refuse itself;\n"
               "so is a text signature of a bundle, whose stub takes only a binary one,\n"
               "and any signature of a file that already carries an Authenticode\n"
               "signature, which must come last.\n"
               "FILE is replaced whole, never left half-written; through a symbolic\n"
               "link, the file it points to.\n\n",
               kSignUsage);
  PrintExitCodes(out);
}

// Leaves `kind` untouched on an unknown name, so callers must check the result before they use
// `kind`. Names match exactly, case included.
bool ParseKind(const char* name, SignatureKind& kind) {
  if (!std::strcmp(name, "binary")) kind = SignatureKind::BinaryDsa;
  else if (!std::strcmp(name, "text-dsa")) kind = SignatureKind::TextDsa;
  else if (!std::strcmp(name, "text-md5")) kind = SignatureKind::TextMd5;
  else return false;
  return true;
}

// An updater checks itself under the key built into it: signed with any
// other key it would refuse itself on every machine. Other files have no
// built-in key.
bool FitsBuiltInKey(ByteStream& file, uint32_t size, const CryptoPP::DSA::PrivateKey& key) {
  DsaKeyBytes builtIn;
  // A file with no built-in key passes whatever `key` is, and one whose key was found passes when
  // the fingerprints agree. Any other search result is refused, since the key could not be
  // established. The public half of `key` is what gets compared, as the file carries a public key.
  const KeySearch search = FindBuiltInKey(file, size, builtIn);
  return search == KeySearch::None ||
         (search == KeySearch::Found &&
          KeyFingerprint(PublicHalf(key).view()) == KeyFingerprint(builtIn.view()));
}

// Copies the content to `out` a piece at a time, the trailer after it.
// The content is the file's `size` bytes, readied as `preparation` says.
bool WriteSigned(FileStream& file, uint32_t size, const AuthenticodePreparation& preparation,
                 TrailerMaker& maker, const char* path, std::ostream& out, std::string& error) {
  // One 64 KiB buffer serves the whole file. A 100,000-byte file takes a read of 65,536 bytes and
  // one of 34,464 when reads come back full; shorter reads just add rounds, as `done` advances by
  // what was got.
  std::vector<uint8_t> piece(64 << 10);
  // The searches made before signing used this same stream, so its position cannot be relied on.
  file.Seek(0, SeekOrigin::Begin);
  for (uint32_t done = 0; done < size;) {
    uint32_t got = 0;
    // A read of zero bytes counts as a failure too: the file has become shorter than `size`, and
    // without this test the loop would never end.
    if (!file.Read(piece.data(), std::min<uint32_t>(size - done, piece.size()), &got) ||
        got == 0) {
      error = FileFailure("read", path, errno);
      return false;
    }
    // Must come before both the maker and the output, so that the bytes signed are the bytes
    // written. `done` is the piece's offset in the file, which lets the fields be placed within
    // whichever piece holds them.
    if (preparation.pe) BlankPeSignatureFields(preparation.fields, done, piece.data(), got);
    maker.Add(piece.data(), got);
    // A failed write leaves `error` as it was; a failed read is what sets it here.
    if (!out.write(reinterpret_cast<const char*>(piece.data()), got)) return false;
    done += got;
  }
  // The padding is part of the signed content, so it goes to the maker before Finish() and to the
  // output between content and trailer. A 1,001-byte PE file gets 7 zeros, making 1,008, and the
  // 48-byte binary trailer brings it to 1,056, again a multiple of 8.
  const std::string padding(preparation.padding, '\0');
  maker.Add(reinterpret_cast<const uint8_t*>(padding.data()), padding.size());
  const std::string tail = padding + maker.Finish();
  return static_cast<bool>(out.write(tail.data(), static_cast<std::streamsize>(tail.size())));
}

// What is wrong with the arguments together, or nothing; sets `kind`.
std::string ArgumentProblem(const char* kindName, SignatureKind& kind,
                            const std::vector<const char*>& files, const char* keyPath,
                            const char* passin, const char* marker) {
  // The checks run in a fixed order and the first problem wins. Whether a key is wanted depends on
  // the kind, so the kind is parsed before the key options are judged.
  if (kindName == nullptr) return "--kind is missing";
  if (!ParseKind(kindName, kind)) {
    return "unknown --kind '" + std::string(kindName) + "' (binary, text-dsa or text-md5)";
  }
  if (files.empty()) return "no FILE to sign";
  const bool keyed = kind != SignatureKind::TextMd5;
  if (keyed && keyPath == nullptr) return "--kind " + std::string(kindName) + " needs --key";
  if (!keyed && keyPath) return "--kind text-md5 takes no key";
  // Reached without a key for text-md5 alone: the two tests above have already returned for a
  // keyed kind without --key and for text-md5 with one.
  if (passin && !keyPath) return "--passin needs --key";
  if (marker && keyed) return "--marker goes with --kind text-md5 only";
  return "";
}

int RunSign(int argc, char** argv) {
  // These stay null for options not given, and ArgumentProblem tells a missing option from a
  // present one by that.
  const char *kindName = nullptr, *marker = nullptr, *keyPath = nullptr, *passin = nullptr;
  const Option options[] = {{"--kind", "a signature kind", &kindName},
                            {"--marker", "a marker", &marker},
                            {"--key", "a file name", &keyPath},
                            {"--passin", "a passphrase source", &passin}};
  std::vector<const char*> files;
  if (const auto exit = ParseArguments(argc, argv, options, files, 1, PrintSignHelp)) return *exit;
  // The initial value is not a default for the user: ArgumentProblem either sets `kind` from
  // --kind or reports a problem that ends the command.
  SignatureKind kind = SignatureKind::BinaryDsa;
  if (const std::string problem = ArgumentProblem(kindName, kind, files, keyPath, passin, marker);
      !problem.empty()) {
    return UsageError(argv[0], problem);
  }
  // ArgumentProblem has refused an empty list, so the first element exists; ParseArguments was
  // given 1 as the number of files.
  const char* path = files[0];

  // Stays unset for text-md5, which takes no key. Later uses of the key in this function depend on
  // `kind` for that reason, except that the maker is handed its address along with the kind.
  CryptoPP::DSA::PrivateKey key;
  if (kind != SignatureKind::TextMd5) {
    if (const int code = ReadPrivateKey("sign", keyPath, passin, key)) return code;
  }
  // Read a piece at a time: a file of any size is signed in the same memory.
  if (const int code = RefuseSpecialFile("sign", path)) return code;
  FileStream file(Platform::Default());
  std::string head;
  // ReadFileHead describes its own failure in `error`. When `error` is empty it was Open that
  // failed, and the message is made from errno instead.
  if (std::string error; !ReadFileHead(path, head, error) || !file.Open(path)) {
    PrintError("sign", "%s", error.empty() ? FileFailure("read", path, errno) : error);
    return kExitIo;
  }
  // Taken once and used for the key search and the copy alike, so both work on the same length.
  // The limit below is 4,294,967,295 - 256 = 4,294,967,039 bytes; one byte more is refused.
  const uint32_t size = file.GetSize();
  // Signed lengths are 32-bit; leave room for the trailer.
  if (size > std::numeric_limits<uint32_t>::max() - 256) {
    PrintError("sign", "%s is too large to sign", path);
    return kExitInput;
  }
  if (FindSignatureTrailer(file, nullptr, nullptr, nullptr)) {
    PrintError("sign", "%s already ends in a signature trailer", path);
    return kExitInput;
  }
  // Asked for binary signatures alone, the kind an updater accepts for itself. `key` has been read
  // by now, because this kind requires --key.
  if (kind == SignatureKind::BinaryDsa && !FitsBuiltInKey(file, size, key)) {
    PrintError("sign",
               "%s is not the private half of the key built into %s: the updater would "
               "refuse itself (qdbtool inspect %s shows its key)",
               keyPath, path, path);
    return kExitInput;
  }
  if (const std::string authenticode = AuthenticodeFirst(head); !authenticode.empty()) {
    PrintError("sign", "%s carries %s", path, authenticode);
    return kExitInput;
  }
  if (kind != SignatureKind::BinaryDsa && IsBundleFile(path, head)) {
    PrintError("sign",
               "%s is a bundle: its stub takes only a binary signature, the one its payload "
               "ends before, and would refuse a text one on every machine (result 2); sign it "
               "with --kind binary",
               path);
    return kExitInput;
  }
  // The certificate table was refused above: this cannot fail.
  AuthenticodePreparation preparation;
  // Text kinds keep the preparation as constructed, so their content is copied without being
  // readied for Authenticode.
  if (kind == SignatureKind::BinaryDsa) PrepareForAuthenticode(file, preparation);
  TrailerMaker maker(kind, &key, marker);
  // Good for a single call: it leaves the content fed into `maker` and the file closed, so a
  // second call could neither read nor sign afresh. It captures by reference and must not outlive
  // this function.
  const auto produce = [&](std::ostream& out, std::string& error) {
    const bool written = WriteSigned(file, size, preparation, maker, path, out, error);
    file.Close();  // Windows replaces no file that is open
    return written;
  };
  if (std::string error; !WriteFileAtomically(path, produce, error)) {
    PrintError("sign", "%s", error);
    return kExitIo;
  }
  // Printed after the file has been replaced, so a fingerprint on the output means that the
  // signing succeeded.
  if (kind != SignatureKind::TextMd5) PrintFingerprint(PublicHalf(key).view());
  return kExitOk;
}

}  // namespace

const Command kSignCommand{"sign", kSignUsage, "append a signature trailer to a file", RunSign};

}  // namespace qdb::tool
