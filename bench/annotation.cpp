// Annotated JSON against nlohmann-json in the same run: consuming the hints of a document
// (record, order, strip) against copying the document and against parsing its text, and
// undoing the escapes of a long JSON string against nlohmann's reading of that string.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "korvane/json/annotation.h"
#include "json/json_unescape.h"
#include "korvane/log/log_registry.h"

namespace {

using xjson::TJSONValue;

// 2,000 records of eight fields, each with three hints: a level, a position and a converter
// nobody registered.
const std::string& AnnotatedText() {
  static const std::string text = [] {
    TJSONValue records = TJSONValue::array();
    for (int i = 0; i < 2000; ++i) {
      TJSONValue rec = TJSONValue::object();
      rec["id"] = i;
      rec["name"] = "user_" + std::to_string(i * 7919 % 100000);
      rec["active"] = i % 2 == 0;
      rec["score"] = i * 0.37;
      rec["$score-hl"] = "2";
      rec["city"] = "Lisbon";
      rec["$city-order"] = "0";
      rec["zip"] = "1000-001";
      rec["when"] = "2026-12-16T09:00:00";
      rec["$when-dtype"] = "date";
      rec["note"] = "said \"hi\"";
      records.push_back(std::move(rec));
    }
    return TJSONValue{{"records", std::move(records)}}.dump();
  }();
  return text;
}

const TJSONValue& Annotated() {
  static const TJSONValue doc = TJSONValue::parse(AnnotatedText());
  return doc;
}

void Quiet() {
  for (const char* cls : {"tAJO", "TAJInfo"}) applog::SetClassLogging(cls, false);
}

void BM_AnnotationParse(benchmark::State& state) {
  Quiet();
  for (auto _ : state) {
    auto jv = std::make_shared<TJSONValue>(Annotated());
    xjson::tAJO ajo;
    ajo.parse(jv, false);
    benchmark::DoNotOptimize(jv->size());
  }
}
BENCHMARK(BM_AnnotationParse)->Unit(benchmark::kMillisecond);

void BM_Peer_CopyDocument(benchmark::State& state) {
  for (auto _ : state) {
    auto jv = std::make_shared<TJSONValue>(Annotated());
    benchmark::DoNotOptimize(jv->size());
  }
}
BENCHMARK(BM_Peer_CopyDocument)->Unit(benchmark::kMillisecond);

void BM_Peer_ParseText(benchmark::State& state) {
  for (auto _ : state) {
    TJSONValue jv = TJSONValue::parse(AnnotatedText());
    benchmark::DoNotOptimize(jv.size());
  }
}
BENCHMARK(BM_Peer_ParseText)->Unit(benchmark::kMillisecond);

const std::string& EscapedString() {
  static const std::string text = [] {
    std::string raw;
    for (int i = 0; i < 20000; ++i) raw += "line " + std::to_string(i) + ": \"quoted\"\tpath a/b \\ caf\xC3\xA9\n";
    return TJSONValue(raw).dump();  // quoted, escaped
  }();
  return text;
}

void BM_Unescape(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xjson::JSONUnescape(EscapedString(), "\n"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EscapedString().size()));
}
BENCHMARK(BM_Unescape);

void BM_Peer_ReadString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TJSONValue::parse(EscapedString()).get_ref<const std::string&>());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EscapedString().size()));
}
BENCHMARK(BM_Peer_ReadString);

}  // namespace

BENCHMARK_MAIN();
