// The streaming JSON reader and writer from 1 KB to 100 MB documents, against nlohmann-json
// at each size in the same run: reading (SkipValue, token by token) against parsing into a
// document, writing (driven from the document) against dumping it. Throughput is the
// bytes_per_second counter; peak_bytes is how far the process's resident memory rose above
// where it stood while one operation ran, and peak_per_doc_byte that rise over the
// document's size: a constant across sizes shows memory linear in the document.
//
// Resident memory is read from /proc/self/status after its high-water mark is reset
// (/proc/self/clear_refs); large blocks are mapped and unmapped by malloc each time (a fixed
// mapping threshold), so one run's memory does not hide in the next one's free lists.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>

#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "json_bench_walks.h"

namespace {

using xjson::XJSONReader;
using xjson::XJSONWriter;
using bench_json::ReadTokens;
using bench_json::WriteValue;

constexpr std::size_t kSizes[] = {1000, 100000, 10000000, 100000000};  // 1 KB .. 100 MB

// One record of the same mix as the large document of bench_json.
void AppendRecord(std::string& out, int i, std::mt19937& rng) {
  out += "{\"id\":" + std::to_string(i);
  out += ",\"name\":\"user_" + std::to_string(rng() % 100000) + "\"";
  out += (rng() & 1) ? ",\"active\":true" : ",\"active\":false";
  out += ",\"score\":" + std::to_string(static_cast<double>(rng() % 1000000) / 1000.0);
  out += ",\"big\":" + std::to_string(static_cast<std::int64_t>(rng()) * 1000003);
  out += (i % 3 == 0) ? ",\"note\":null" : ",\"note\":\"said \\\"hi\\\"\\tand left\\n caf\\u00e9\"";
  out += ",\"tags\":[\"alpha\",\"beta\",\"gamma\"]";
  out += ",\"nested\":{\"x\":" + std::to_string(rng() % 1000) + ",\"list\":[1,2,3,4,5,6,7,8]}}";
}

// An object holding an array of records, of about `size` bytes.
const std::string& Text(std::size_t index) {
  static std::string texts[std::size(kSizes)];
  std::string& t = texts[index];
  if (t.empty()) {
    std::mt19937 rng(7);
    t = "{\"records\":[";
    for (int i = 0; t.size() + 200 < kSizes[index]; ++i) {
      if (i > 0) t += ',';
      AppendRecord(t, i, rng);
    }
    t += "]}";
  }
  return t;
}

const nlohmann::json& Document(std::size_t index) {
  static nlohmann::json docs[std::size(kSizes)];
  nlohmann::json& d = docs[index];
  if (d.is_null()) d = nlohmann::json::parse(Text(index));
  return d;
}

long StatusKb(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, field.size(), field) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// How far resident memory rises while `op` runs once, in bytes; -1 where it cannot be told.
double PeakGrowth(const std::function<void()>& op) {
  malloc_trim(0);
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) return -1;
  const long base = StatusKb("VmRSS:");
  op();
  const long peak = StatusKb("VmHWM:");
  return base < 0 || peak < 0 ? -1 : static_cast<double>(peak - base) * 1024.0;
}

void Report(benchmark::State& state, std::size_t index, const std::function<void()>& op) {
  const std::size_t size = Text(index).size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  const double peak = PeakGrowth(op);
  static const char* const kLabels[] = {"1 KB", "100 KB", "10 MB", "100 MB"};
  state.SetLabel(kLabels[index]);
  state.counters["doc_bytes"] = static_cast<double>(size);
  state.counters["peak_bytes"] = peak;
  state.counters["peak_per_doc_byte"] = peak / static_cast<double>(size);
}

std::size_t Index(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void Scale_Read_XJSON_SkipValue(benchmark::State& state) {
  const std::string& text = Text(Index(state));
  const auto op = [&] {
    XJSONReader r(text);
    r.SkipValue();
    benchmark::DoNotOptimize(r.Peek());
  };
  for (auto _ : state) op();
  Report(state, Index(state), op);
}

void Scale_Read_XJSON_Tokens(benchmark::State& state) {
  const std::string& text = Text(Index(state));
  const auto op = [&] {
    XJSONReader r(text);
    ReadTokens(r);
  };
  for (auto _ : state) op();
  Report(state, Index(state), op);
}

void Scale_Read_Nlohmann_Parse(benchmark::State& state) {
  const std::string& text = Text(Index(state));
  const auto op = [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); };
  for (auto _ : state) op();
  Report(state, Index(state), op);
}

void Scale_Write_XJSON_FromDocument(benchmark::State& state) {
  const nlohmann::json& doc = Document(Index(state));
  const auto op = [&] {
    std::string out;
    {
      XJSONWriter w(out);
      WriteValue(w, doc);
    }
    benchmark::DoNotOptimize(out);
  };
  for (auto _ : state) op();
  Report(state, Index(state), op);
}

void Scale_Write_Nlohmann_Dump(benchmark::State& state) {
  const nlohmann::json& doc = Document(Index(state));
  const auto op = [&] { benchmark::DoNotOptimize(doc.dump()); };
  for (auto _ : state) op();
  Report(state, Index(state), op);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < std::size(kSizes); ++i) b->Arg(static_cast<std::int64_t>(i));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Scale_Read_XJSON_SkipValue)->Apply(Sizes);
BENCHMARK(Scale_Read_XJSON_Tokens)->Apply(Sizes);
BENCHMARK(Scale_Read_Nlohmann_Parse)->Apply(Sizes);
BENCHMARK(Scale_Write_XJSON_FromDocument)->Apply(Sizes);
BENCHMARK(Scale_Write_Nlohmann_Dump)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  // Large blocks mapped and unmapped each time: the peak counters see every run's memory.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
