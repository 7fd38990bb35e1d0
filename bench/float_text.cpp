// The general float-to-text conversion against printf's "%.15g" (the nearest peer, which
// formats differently only in exponent spelling) and against shortest std::to_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "korvane/rtl/float_text.h"

namespace {

// The fixed seed gives each benchmark the same 4096 numbers, so differences in time come from the
// conversions.
std::vector<double> Values() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
  std::uniform_int_distribution<int> scale(-8, 20);
  std::vector<double> v(4096);
  // Magnitudes run from tiny fractions to about 1e23, so "%.15g" produces both plain and exponent
  // forms.
  for (auto& x : v) x = mantissa(rng) * std::pow(10.0, scale(rng));
  // Every eighth slot holds its own index (0, 8, 16 and so on), 512 integers in all.
  for (std::size_t i = 0; i < v.size(); i += 8) v[i] = static_cast<double>(i);  // integers too
  return v;
}

void BM_FloatToStr(benchmark::State& state) {
  const auto values = Values();
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division: 4096 & 4095 is 0. It works only while the
    // table's size is a power of two.
    std::string s = rtl::FloatToStr(values[i++ & 4095], rtl::InvariantFormatSettings());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FloatToStr);

void BM_AppendFloat(benchmark::State& state) {
  const auto values = Values();
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    // Emptying the text now and then bounds its growth, while most passes append to existing text.
    if (out.size() > 60000) out.clear();
    rtl::AppendFloat(out, values[i++ & 4095], '.');
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendFloat);

void BM_Snprintf15g(benchmark::State& state) {
  const auto values = Values();
  std::size_t i = 0;
  for (auto _ : state) {
    char buf[40];
    // The longest result has a sign, 15 digits, a point and a four- or five-character exponent, 22
    // characters, so buf never truncates and n is the full length.
    int n = std::snprintf(buf, sizeof buf, "%.15g", values[i++ & 4095]);
    std::string s(buf, static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Snprintf15g);

void BM_ToCharsShortest(benchmark::State& state) {
  const auto values = Values();
  std::size_t i = 0;
  for (auto _ : state) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, values[i++ & 4095]);
    // std::to_chars writes no terminating zero, so r.ptr marks the end of the text.
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ToCharsShortest);

}  // namespace

BENCHMARK_MAIN();
