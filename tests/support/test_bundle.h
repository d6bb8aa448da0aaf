// Bundles for the stub's tests: a stub of filler bytes, then the payload of
// a small storage folder, signed with the build's key.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qdb {

// The files of the payload by name: the updater, a package description and
// a part file that deflates.
const std::map<std::string, std::string>& TestStorage();

// The stub's bytes and the payload of TestStorage(), written from files
// that are put into `scratch` for it.
std::string UnsignedTestBundle(const std::filesystem::path& scratch);

// `content` with the BinaryDsa trailer of the build's signing key.
std::string SignWithBuildKey(const std::string& content);

// The fake's paths are joined with backslashes, as on Windows; the Linux
// seam reads them as slashes.
std::filesystem::path Slashed(std::string path);

std::string ReadText(const std::filesystem::path& path);

}  // namespace qdb
