// Reading a 64 MiB package description from its file, against zlib's
// uncompress alone over the same body in memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/platform.h"

namespace qdb::bench {
namespace {

constexpr size_t kDataSize = 64u << 20;
constexpr const char* kPath = "package-bench.qdu";

// The qdb and setup parts, then a payload chunk the reader skips, filling
// the description to 64 MiB.
std::vector<uint8_t> DescriptionData() {
  std::vector<uint8_t> data = BuildDescriptionData(
      {{PartType::Qdb, "daily", 0x031301}, {PartType::Setup, "setup", 0x106}});
  const std::string payload = TextLines(kDataSize - data.size() - 8);
  AppendChunk(data, ChunkTag("DATA"), payload);
  return data;
}

struct Fixture {
  std::vector<uint8_t> container;
  Fixture() {
    if (!BuildPackageContainer(DescriptionData(), container)) std::abort();
    std::FILE* file = std::fopen(kPath, "wb");
    if (file == nullptr || std::fwrite(container.data(), 1, container.size(), file) !=
                               container.size()) {
      std::abort();
    }
    std::fclose(file);
  }
  const uint8_t* body() const { return container.data() + kContainerHeaderSize; }
  uLong packedSize() const { return container.size() - kContainerHeaderSize; }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

void Ours(benchmark::State& state) {
  TheFixture();
  for (auto _ : state) {
    PartRecordTable table;
    if (ReadPackageDescription(Platform::Default(), kPath, table) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}

void Reference(benchmark::State& state) {
  const Fixture& f = TheFixture();
  std::unique_ptr<uint8_t[]> output(new uint8_t[kDataSize]);
  for (auto _ : state) {
    uLongf length = kDataSize;
    if (uncompress(output.get(), &length, f.body(), f.packedSize()) != Z_OK) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}

BENCHMARK(Ours)->Name("ReadPackageDescription/ours/64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(Reference)->Name("ReadPackageDescription/reference/64MiB")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdb::bench
