// A stand-in for the product's setup interface library, for the end-to-end
// tests. What it answers comes from "pkgrelay.cfg" beside the library; every
// call it receives is appended to "pkgrelay.log" beside it.
//
// pkgrelay.cfg holds lines "ENTRY RETURN STATUS" (hexadecimal with 0x, or
// decimal), ENTRY being UpdatePackages or UpdateFilesEx; STATUS "-" leaves
// the caller's status unwritten. An entry without a line returns 0 and
// writes nothing.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/library_call.h"
#include "tests/relay/own_folder.h"

namespace qdb::relay {
namespace {

struct Answer {
  int32_t result = 0;
  bool writesStatus = false;
  uint32_t status = 0;
};

Answer AnswerFor(const char* entry) {
  Answer answer;
  FILE* config = std::fopen((OwnFolder() + "pkgrelay.cfg").c_str(), "r");
  if (!config) return answer;
  char name[64], result[32], status[32];
  while (std::fscanf(config, "%63s %31s %31s", name, result, status) == 3) {
    if (std::strcmp(name, entry) != 0) continue;
    answer.result = static_cast<int32_t>(std::strtoll(result, nullptr, 0));
    answer.writesStatus = std::strcmp(status, "-") != 0;
    answer.status = static_cast<uint32_t>(std::strtoull(status, nullptr, 0));
  }
  std::fclose(config);
  return answer;
}

int32_t Respond(const char* entry, int32_t a1, const char* command, int32_t a3,
               int32_t a4, uint32_t* status) {
  if (FILE* log = std::fopen((OwnFolder() + "pkgrelay.log").c_str(), "a")) {
    std::fprintf(log, "%s %" PRId32 " [%s] %" PRId32 " %" PRId32 " %s\n", entry, a1,
                 command ? command : "(null)", a3, a4, status ? "status" : "(null)");
    std::fclose(log);
  }
  const Answer answer = AnswerFor(entry);
  if (answer.writesStatus && status) *status = answer.status;
  return answer.result;
}

}  // namespace
}  // namespace qdb::relay

extern "C" {

int32_t QDB_LIBRARY_CALL pkgrelayUpdatePackages(int32_t a1, const char* command,
                                               int32_t a3, int32_t a4,
                                               uint32_t* status) {
  return qdb::relay::Respond("UpdatePackages", a1, command, a3, a4, status);
}

int32_t QDB_LIBRARY_CALL pkgrelayUpdateFilesEx(int32_t a1, const char* command,
                                              int32_t a3, int32_t a4,
                                              uint32_t* status) {
  return qdb::relay::Respond("UpdateFilesEx", a1, command, a3, a4, status);
}

}  // extern "C"
