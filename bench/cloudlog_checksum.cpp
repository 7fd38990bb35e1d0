// The frame checksum's throughput against memcpy of the same buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cloudlog/murmur_hash.h"

namespace {

// The buffer is filled once, before timing, and DoNotOptimize takes each hash so that the call
// cannot be dropped as unused.
void Checksum_MurmurHash2A(benchmark::State& st) {
  std::vector<uint8_t> buf(static_cast<size_t>(st.range(0)), 0x5A);
  for (auto _ : st) benchmark::DoNotOptimize(cloudlog::TMurmurHash2A::Hash(buf.data(), buf.size()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void Checksum_Memcpy(benchmark::State& st) {
  std::vector<uint8_t> src(static_cast<size_t>(st.range(0)), 0x5A), dst(src.size());
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    // Nothing reads dst, so this makes the compiler assume its bytes may be read; without it the
    // copy could be removed.
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

}  // namespace

// Both run at the same sizes, up to 1 MiB, so their rates compare pair by pair.
BENCHMARK(Checksum_MurmurHash2A)->Arg(200)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Checksum_Memcpy)->Arg(200)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
