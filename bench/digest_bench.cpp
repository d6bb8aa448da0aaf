// Our digests against OpenSSL's MD5 over the same text buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <map>
#include <string>

#include "bench/bench_data.h"
#include "signature/md5.h"
#include "signature/text_digest.h"

namespace qdb::bench {
namespace {

// Each size is generated on first use and kept, so later runs with that size reuse it. References
// into a std::map stay valid when other sizes are added.
const std::string& Text(size_t size) {
  static std::map<size_t, std::string> texts;
  auto& text = texts[size];
  if (text.empty()) text = TextLines(size);
  return text;
}

using Digester = void (*)(uint8_t*, const uint8_t*, uint32_t);

// Fixes the marker to ";" so that the call fits the Digester signature.
void MarkedText(uint8_t* digest, const uint8_t* data, uint32_t length) {
  MarkedTextDigest(digest, data, length, ";");
}

void OpensslMd5(uint8_t* digest, const uint8_t* data, uint32_t length) {
  unsigned int size = 0;
  // The one-shot call also sets up and releases its own digest context, so that cost is part of
  // the reference time.
  EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr);
}

void RunDigest(benchmark::State& state, Digester digester) {
  const std::string& text = Text(static_cast<size_t>(state.range(0)));
  uint8_t digest[kDigestSize];
  for (auto _ : state) {
    digester(digest, Bytes(text), static_cast<uint32_t>(text.size()));
    // Without this the compiler could drop a digest whose result is not read.
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Register(const char* name, Digester digester) {
  benchmark::RegisterBenchmark(name, RunDigest, digester)
      ->Arg(64)
      ->Arg(4 << 10)
      ->Arg(1 << 20)
      ->Arg(64 << 20);
}

// Initialising this constant registers the benchmarks during static initialisation, as the
// BENCHMARK macro does.
const bool kRegistered = [] {
  Register("Md5Digest/ours", Md5Digest);
  Register("TextDigest/ours", TextDigest);
  Register("MarkedTextDigest/ours", MarkedText);
  Register("Md5Digest/reference", OpensslMd5);
  return true;
}();

}  // namespace
}  // namespace qdb::bench
