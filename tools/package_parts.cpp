/*
 * Turns part descriptions into PackagePart values and checks a whole list of them before packing.
 * An argument and a manifest line differ only in how they are split; both end in MakePart, so the
 * same type, name and version rules hold for each. Parsing looks at one part at a time, so clashes
 * between parts, and files absent beside the output, show up only once CheckParts has run on the
 * full list.
 */
#include "tools/package_parts.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "bundle/entry_names.h"
#include "bundle/payload_format.h"
#include "platform/file_identity.h"
#include "tools/file_io.h"
#include "tools/reporting/version_text.h"
#include "updater/product_discovery.h"

namespace qdb::tool {
namespace {

bool MakePart(std::string_view type, std::string_view name, std::string_view version,
              PackagePart& part, std::string& error) {
  // The type is settled first because the version is read by rules that depend on it.
  part.type = PartTypeFromName(std::string(type).c_str());
  if (part.type == PartType::Unknown) {
    error = "unknown part type '" + std::string(type) + "' (program, qdb, news or setup)";
    return false;
  }
  if (name.empty()) {
    error = "a part needs a name";
    return false;
  }
  part.name = name;
  return ParsePartVersion(part.type, version, part.version, error);
}

}  // namespace

bool ParsePartSpec(std::string_view spec, PackagePart& part, std::string& error) {
  const size_t first = spec.find(':');
  // Splitting at the outermost colons lets a name hold colons itself: "a:b:c:d" gives type a, name
  // b:c and version d. A single colon makes first equal last and is refused.
  const size_t last = spec.rfind(':');
  if (first == std::string_view::npos || first == last) {
    error = std::string(spec);
    error.insert(0, 1, '\'').append("' is not TYPE:NAME:VERSION");
    return false;
  }
  return MakePart(spec.substr(0, first), spec.substr(first + 1, last - first - 1),
                  spec.substr(last + 1), part, error);
}

bool ParseManifest(std::string_view text, std::vector<PackagePart>& parts,
                   std::string& error) {
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    std::string_view line = text.substr(0, text.find('\n'));
    // The extra 1 drops the LF. From "ab\ncd" this removes 3 characters, then 2 for "cd", which
    // has no LF to skip.
    text.remove_prefix(line.size() < text.size() ? line.size() + 1 : text.size());
    // The cut is made wherever '#' stands, even inside a field, so no name in a manifest can
    // contain one.
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> fields;
    for (size_t start; (start = line.find_first_not_of(" \t\r")) != std::string_view::npos;) {
      line.remove_prefix(start);
      // The last field has no separator after it and the search gives npos; the minimum keeps
      // remove_prefix within the line. CR counts as a separator, so CRLF manifests read the same.
      const size_t end = std::min(line.find_first_of(" \t\r"), line.size());
      fields.push_back(line.substr(0, end));
      line.remove_prefix(end);
    }
    if (fields.empty()) continue;
    PackagePart part;
    if (fields.size() != 3) {
      error = "expected TYPE NAME VERSION, found " + std::to_string(fields.size()) + " fields";
    } else if (MakePart(fields[0], fields[1], fields[2], part, error)) {
      parts.push_back(std::move(part));
      continue;
    }
    error = "line " + std::to_string(lineNumber) + ": " + error;
    return false;
  }
  // parts is appended to and never cleared, so this test means an empty manifest only if the
  // caller passed an empty vector.
  if (parts.empty()) error = "names no part";
  return !parts.empty();
}

namespace {

// The bundle's rules for its entries' names, met by a package it can carry:
// plain file names, one file each whatever the letter case, none taken by
// the description or the updater.
void CheckNames(const std::vector<PackagePart>& parts, std::vector<std::string>& warnings) {
  EntryNameSet taken;
  for (const char* own : {kPackageFileName, kWindowsUpdaterName, kLinuxUpdaterName}) taken.Add(own);
  // An exact repeat of a name fails the insert and skips the clash test, so parts may share one
  // file without a warning. A name differing only in case is new here but already taken there.
  std::set<std::string> seen;
  for (const PackagePart& part : parts) {
    const std::string quoted = "the part name '" + part.name + "'";
    if (const char* fault = EntryNameFault(part.name)) {
      warnings.push_back(quoted + " is not a plain file name: it " + fault +
                         "; a bundle holds only files of the storage folder itself, named in "
                         "ASCII");
    } else if (seen.insert(part.name).second && !taken.Add(part.name)) {
      warnings.push_back(quoted + " names the file of the description, of the updater in a "
                                  "bundle, or of another part: Windows does not tell letter "
                                  "case apart");
    }
  }
}

}  // namespace

PartFindings CheckParts(const std::vector<PackagePart>& parts, const std::string& output) {
  PartFindings findings;
  bool hasSetup = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const char* type = PartTypeName(static_cast<int32_t>(parts[i].type));
    hasSetup |= parts[i].type == PartType::Setup;
    // Comparing with earlier parts only reports each pair once; three parts of one type give three
    // errors.
    for (size_t j = 0; j < i; ++j) {
      if (parts[j].type == parts[i].type) {
        findings.errors.push_back("two " + std::string(type) + " parts, '" + parts[j].name +
                                  "' and '" + parts[i].name + "': the updater keeps only the last");
      }
    }
  }
  if (!hasSetup) {
    findings.warnings.push_back("no setup part: the updater ends every run on this package with 8");
  }
  for (const PackagePart& part : parts) {
    if (part.type == PartType::Setup && part.version < kMinimumSetupVersion) {
      findings.warnings.push_back("the setup part's version " + std::to_string(part.version) +
                                  " is below " + std::to_string(kMinimumSetupVersion) +
                                  ", Zevra 4.1's first setup version: the updater ends every run "
                                  "on this package with 8");
    }
  }
  CheckNames(parts, findings.warnings);
  // Without a separator npos + 1 wraps to 0 and the folder is empty, so names are looked up in the
  // current directory. "out/x" gives "out/".
  const std::string folder = output.substr(0, output.find_last_of("/\\") + 1);
  for (const PackagePart& part : parts) {
    const FileKind kind = StatusOf((folder + part.name).c_str(), true).kind;
    if (kind == FileKind::Missing) {
      findings.warnings.push_back("no file '" + part.name + "' beside " + output +
                                  " for the " + PartTypeName(static_cast<int32_t>(part.type)) +
                                  " part");
    } else if (kind != FileKind::Regular) {
      findings.warnings.push_back("'" + part.name + "' beside " + output + " is " +
                                  FileKindText(kind) + ", not a file");
    }
  }
  return findings;
}

}  // namespace qdb::tool
