// Streaming JSON reader and writer against two peers on one large document of mixed values,
// in the same run: reading end to end (SkipValue, and token by token) against parsing it into
// a document with nlohmann-json and with simdjson's DOM parser (the fastest parser there is,
// the anchor for the reader), and writing it token by token against nlohmann's dump. The
// reader reads the text where it is (kReadInPlace), as the peers do; one more run of the
// token-by-token read has it copy the text first, as its plain constructor does.
// Reading also runs on escape-heavy documents: one string of several megabytes of \u00e9
// escapes, and one of \" escapes, where a reader that looks for the closing quote again
// after every backslash falls far behind.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "json_bench_walks.h"

namespace {

using xjson::XJSONReader;
using xjson::XJSONWriter;
using bench_json::ReadTokens;
using bench_json::WriteValue;

const nlohmann::json& Document() {
  static const nlohmann::json doc = [] {
    std::mt19937 rng(7);
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < 20000; ++i) {
      nlohmann::json rec;
      rec["id"] = i;
      rec["name"] = "user_" + std::to_string(rng() % 100000);
      rec["active"] = (rng() & 1) != 0;
      rec["score"] = static_cast<double>(rng() % 1000000) / 1000.0;
      rec["ratio"] = 1.0 / (1 + rng() % 97);
      rec["big"] = static_cast<std::int64_t>(rng()) * 1000003;
      rec["note"] = (i % 3 == 0) ? nlohmann::json(nullptr)
                                 : nlohmann::json("said \"hi\"\tand left\n caf\xC3\xA9");
      rec["tags"] = {"alpha", "beta", "gamma"};
      rec["nested"] = {{"x", static_cast<int>(rng() % 1000)},
                       {"y", -static_cast<double>(rng() % 10000) / 7.0},
                       {"list", {1, 2, 3, 4, 5, 6, 7, 8}}};
      records.push_back(std::move(rec));
    }
    return nlohmann::json{{"records", std::move(records)}, {"count", 20000}};
  }();
  return doc;
}

const std::string& Text() {
  static const std::string text = Document().dump();
  return text;
}

void Read_XJSON_SkipValue(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    XJSONReader r(text, xjson::kReadInPlace);
    r.SkipValue();
    benchmark::DoNotOptimize(r.Peek());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Read_XJSON_Tokens(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    XJSONReader r(text, xjson::kReadInPlace);
    ReadTokens(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Read_XJSON_TokensCopied(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    XJSONReader r(text);
    ReadTokens(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Read_Nlohmann_Parse(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Read_NlohmannOrdered_Parse(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parser is made once and reused, as simdjson's own measurements do; the padded copy of
// the text too (it needs room past the end for its block loads).
void ParseSimdjson(benchmark::State& state, const std::string& text) {
  const simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the document");
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Read_Simdjson_DomParse(benchmark::State& state) { ParseSimdjson(state, Text()); }

// The document as the flat call sequence a property writer makes.
struct Call {
  enum Kind { BeginObject, EndObject, BeginArray, EndArray, Name, String, Boolean, Null, Integer, Double } kind;
  std::string text;
  std::int64_t i = 0;
  double d = 0;
};

void Flatten(const nlohmann::json& v, std::vector<Call>& out) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      out.push_back({Call::BeginObject, {}});
      for (const auto& [key, item] : v.items()) {
        out.push_back({Call::Name, key});
        Flatten(item, out);
      }
      out.push_back({Call::EndObject, {}});
      break;
    case nlohmann::json::value_t::array:
      out.push_back({Call::BeginArray, {}});
      for (const auto& item : v) Flatten(item, out);
      out.push_back({Call::EndArray, {}});
      break;
    case nlohmann::json::value_t::string: out.push_back({Call::String, v.get<std::string>()}); break;
    case nlohmann::json::value_t::boolean: out.push_back({Call::Boolean, {}, v.get<bool>()}); break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      out.push_back({Call::Integer, {}, v.get<std::int64_t>()});
      break;
    case nlohmann::json::value_t::number_float: out.push_back({Call::Double, {}, 0, v.get<double>()}); break;
    default: out.push_back({Call::Null, {}}); break;
  }
}

const std::vector<Call>& Calls() {
  static const std::vector<Call> calls = [] {
    std::vector<Call> c;
    Flatten(Document(), c);
    return c;
  }();
  return calls;
}

void ReplayCalls(XJSONWriter& w, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    switch (c.kind) {
      case Call::BeginObject: w.WriteBeginObject(); break;
      case Call::EndObject: w.WriteEndObject(); break;
      case Call::BeginArray: w.WriteBeginArray(); break;
      case Call::EndArray: w.WriteEndArray(); break;
      case Call::Name: w.WriteName(c.text); break;
      case Call::String: w.WriteString(c.text); break;
      case Call::Boolean: w.WriteBoolean(c.i != 0); break;
      case Call::Null: w.WriteNull(); break;
      case Call::Integer: w.WriteInteger(c.i); break;
      case Call::Double: w.WriteDouble(c.d); break;
    }
  }
}

// The writer alone: the recorded call sequence replayed.
void Write_XJSON_Tokens(benchmark::State& state) {
  const std::vector<Call>& calls = Calls();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    {
      XJSONWriter w(out);
      ReplayCalls(w, calls);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The text of the recorded call sequence: what any walk handing every value to the writer
// must make.
const std::string& TokensText() {
  static const std::string text = [] {
    std::string out;
    {
      XJSONWriter w(out);
      ReplayCalls(w, Calls());
    }
    return out;
  }();
  return text;
}

// The writer driven by a walk over the peer's document, as the peer's dump walks it.
void Write_XJSON_FromDocument(benchmark::State& state) {
  const nlohmann::json& doc = Document();
  const std::string& expected = TokensText();
  std::size_t bytes = 0;
  std::string last;
  for (auto _ : state) {
    std::string out;
    {
      XJSONWriter w(out);
      WriteValue(w, doc);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out);
    last.swap(out);
  }
  if (last != expected) state.SkipWithError("the walk did not write the whole document");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same with the plain walk of range-for loops, as the peer's dump walks: every miss of
// the document's nodes waited out before the writer sees the value.
void WritePlainWalk(XJSONWriter& w, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      w.WriteBeginObject();
      for (const auto& [key, item] : v.get_ref<const nlohmann::json::object_t&>()) {
        w.WriteName(key);
        WritePlainWalk(w, item);
      }
      w.WriteEndObject();
      break;
    case nlohmann::json::value_t::array:
      w.WriteBeginArray();
      for (const auto& item : v.get_ref<const nlohmann::json::array_t&>()) WritePlainWalk(w, item);
      w.WriteEndArray();
      break;
    default: WriteValue(w, v); break;  // a scalar: no walk
  }
}

void Write_XJSON_FromDocumentPlainWalk(benchmark::State& state) {
  const nlohmann::json& doc = Document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    {
      XJSONWriter w(out);
      WritePlainWalk(w, doc);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// What writing driven from the document spends outside the writer: the same walk with the
// writer's calls left out. Dump walks the document too, so this is a floor both share.
// It asks for the next member or element one step early, as WriteValue does.
std::size_t WalkOnly(const nlohmann::json& v) {
  std::size_t n = 1;
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      const auto& members = v.get_ref<const nlohmann::json::object_t&>();
      for (auto it = members.begin(), end = members.end(); it != end;) {
        const auto next = std::next(it);
        if (next != end) __builtin_prefetch(&*next);
        benchmark::DoNotOptimize(it->first.data());
        n += WalkOnly(it->second);
        it = next;
      }
      break;
    }
    case nlohmann::json::value_t::array: {
      const auto& items = v.get_ref<const nlohmann::json::array_t&>();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size())
          if (const void* heap = bench_json::HeapPart(items[i + 1])) __builtin_prefetch(heap);
        n += WalkOnly(items[i]);
      }
      break;
    }
    default: benchmark::DoNotOptimize(&v); break;
  }
  return n;
}

void Write_Floor_WalkOnly(benchmark::State& state) {
  const nlohmann::json& doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(WalkOnly(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The floor of the plain walk: the same range-for loops with the writer's calls left out,
// every name and value touched as the writer would touch it (its size and first byte).
std::size_t PlainWalkOnly(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      std::size_t n = 1;
      for (const auto& [key, item] : v.get_ref<const nlohmann::json::object_t&>())
        n += key.size() + static_cast<unsigned char>(key[0]) + PlainWalkOnly(item);
      return n;
    }
    case nlohmann::json::value_t::array: {
      std::size_t n = 1;
      for (const auto& item : v.get_ref<const nlohmann::json::array_t&>()) n += PlainWalkOnly(item);
      return n;
    }
    case nlohmann::json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      return s.size() + (s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    }
    default: return static_cast<std::size_t>(v.type());
  }
}

void Write_Floor_PlainWalkOnly(benchmark::State& state) {
  const nlohmann::json& doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(PlainWalkOnly(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void Write_Nlohmann_Dump(benchmark::State& state) {
  const nlohmann::json& doc = Document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same escaping work as the streaming writer: everything outside ASCII as \u escapes.
void Write_Nlohmann_DumpAscii(benchmark::State& state) {
  const nlohmann::json& doc = Document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump(-1, ' ', true);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// One array holding one string of `count` copies of `escape`.
std::string EscapedDocument(std::string_view escape, std::size_t count) {
  std::string text = "[\"";
  text.reserve(count * escape.size() + 4);
  for (std::size_t i = 0; i < count; ++i) text += escape;
  text += "\"]";
  return text;
}

const std::string& EscapedText(int kind) {
  constexpr std::size_t kEscapes = 800000;  // 4.8 MB of \u00e9, 1.6 MB of \"
  static const std::string accents = EscapedDocument("\\u00e9", kEscapes);
  static const std::string quotes = EscapedDocument("\\\"", kEscapes);
  return kind == 0 ? accents : quotes;
}

void SetEscapedLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "\\u00e9" : "\\\""); }

void ReadEscaped_XJSON_SkipValue(benchmark::State& state) {
  const std::string& text = EscapedText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    XJSONReader r(text, xjson::kReadInPlace);
    r.SkipValue();
    benchmark::DoNotOptimize(r.Peek());
  }
  SetEscapedLabel(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ReadEscaped_XJSON_Tokens(benchmark::State& state) {
  const std::string& text = EscapedText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    XJSONReader r(text, xjson::kReadInPlace);
    ReadTokens(r);
  }
  SetEscapedLabel(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ReadEscaped_Simdjson_DomParse(benchmark::State& state) {
  ParseSimdjson(state, EscapedText(static_cast<int>(state.range(0))));
  SetEscapedLabel(state);
}

void ReadEscaped_Nlohmann_Parse(benchmark::State& state) {
  const std::string& text = EscapedText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  SetEscapedLabel(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Read_XJSON_SkipValue)->Unit(benchmark::kMillisecond);
BENCHMARK(Read_XJSON_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(Read_XJSON_TokensCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(Read_Nlohmann_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(Read_NlohmannOrdered_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(Read_Simdjson_DomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_XJSON_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_XJSON_FromDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_XJSON_FromDocumentPlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Nlohmann_Dump)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Nlohmann_DumpAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Floor_WalkOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Floor_PlainWalkOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEscaped_XJSON_SkipValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEscaped_XJSON_Tokens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEscaped_Nlohmann_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEscaped_Simdjson_DomParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
