// Reading 64 and 256 MiB package descriptions from their files, against
// zlib's uncompress alone over the same body in memory; and the hostile
// 24-byte file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/platform.h"

namespace qdb::bench {
namespace {

std::string PathFor(size_t mib) { return "package-bench-" + std::to_string(mib) + ".qdu"; }

// The qdb and setup parts, then a payload chunk the reader skips, filling
// the description to `size` bytes.
std::vector<uint8_t> DescriptionData(size_t size) {
  std::vector<uint8_t> data = BuildDescriptionData(
      {{PartType::Qdb, "daily", 0x031301}, {PartType::Setup, "setup", 0x106}});
  const std::string payload = TextLines(size - data.size() - 8);
  AppendChunk(data, ChunkTag("DATA"), payload);
  return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
}

struct Fixture {
  std::vector<uint8_t> container;
  explicit Fixture(size_t mib) {
    if (!BuildPackageContainer(DescriptionData(mib << 20), container)) std::abort();
    WriteFile(PathFor(mib), container);
  }
  const uint8_t* body() const { return container.data() + kContainerHeaderSize; }
  uLong packedSize() const { return container.size() - kContainerHeaderSize; }
};

const Fixture& TheFixture(size_t mib) {
  static std::map<size_t, Fixture> fixtures;
  return fixtures.try_emplace(mib, mib).first->second;
}

void Ours(benchmark::State& state) {
  const auto mib = static_cast<size_t>(state.range(0));
  TheFixture(mib);
  const std::string path = PathFor(mib);
  for (auto _ : state) {
    PartRecordTable table;
    if (ReadPackageDescription(Platform::Default(), path.c_str(), table) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (mib << 20)));
}

void Reference(benchmark::State& state) {
  const auto mib = static_cast<size_t>(state.range(0));
  const Fixture& f = TheFixture(mib);
  std::unique_ptr<uint8_t[]> output(new uint8_t[mib << 20]);
  for (auto _ : state) {
    uLongf length = mib << 20;
    if (uncompress(output.get(), &length, f.body(), f.packedSize()) != Z_OK) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (mib << 20)));
}

// The 24-byte file that announces 4 GiB for both sizes: it costs what its
// bytes cost, not what its header claims.
void Hostile(benchmark::State& state) {
  std::vector<uint8_t> file(kPackageMagic, kPackageMagic + 16);
  file.resize(kContainerHeaderSize, 0xFF);
  WriteFile("package-bench-hostile.qdu", file);
  for (auto _ : state) {
    PartRecordTable table;
    if (ReadPackageDescription(Platform::Default(), "package-bench-hostile.qdu", table) !=
        PackageFormatError) {
      std::abort();
    }
  }
}

BENCHMARK(Ours)->Name("ReadPackageDescription/ours")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(Reference)->Name("ReadPackageDescription/reference")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(Hostile)->Name("ReadPackageDescription/hostile24")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdb::bench
