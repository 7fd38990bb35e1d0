#pragma once
// What the JSON benchmarks share: reading a document token by token through the reader
// (every value taken, nothing kept), and writing an nlohmann document through the writer
// by walking its own containers, as its dump does (not through the general iterators,
// which ask every step what kind of value they are on). Benchmark code only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"

namespace bench_json {

inline void ReadTokens(xjson::XJSONReader& r) {
  for (;;) {
    switch (r.Peek()) {
      case xjson::jstoBeginObject: r.ReadBeginObject(); break;
      case xjson::jstoEndObject: r.ReadEndObject(); break;
      case xjson::jstoBeginArray: r.ReadBeginArray(); break;
      case xjson::jstoEndArray: r.ReadEndArray(); break;
      case xjson::jstoName: benchmark::DoNotOptimize(r.ReadName()); break;
      case xjson::jstoBoolean: benchmark::DoNotOptimize(r.ReadBoolean()); break;
      case xjson::jstoNull: r.ReadNull(); break;
      case xjson::jstoText: benchmark::DoNotOptimize(r.ReadString()); break;
      case xjson::jstoNumber:
        if (r.PeekedState() == xjson::jstInt64)
          benchmark::DoNotOptimize(r.ReadInt64());
        else
          benchmark::DoNotOptimize(r.ReadDouble());
        break;
      case xjson::jstoEOF: return;
    }
  }
}

inline void WriteValue(xjson::XJSONWriter& w, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      w.WriteBeginObject();
      for (const auto& [key, item] : v.get_ref<const nlohmann::json::object_t&>()) {
        w.WriteName(key);
        WriteValue(w, item);
      }
      w.WriteEndObject();
      break;
    case nlohmann::json::value_t::array:
      w.WriteBeginArray();
      for (const auto& item : v.get_ref<const nlohmann::json::array_t&>()) WriteValue(w, item);
      w.WriteEndArray();
      break;
    case nlohmann::json::value_t::string: w.WriteString(v.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean:
      w.WriteBoolean(v.get_ref<const nlohmann::json::boolean_t&>());
      break;
    case nlohmann::json::value_t::number_integer:
      w.WriteInteger(v.get_ref<const nlohmann::json::number_integer_t&>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      w.WriteInteger(static_cast<std::int64_t>(v.get_ref<const nlohmann::json::number_unsigned_t&>()));
      break;
    case nlohmann::json::value_t::number_float:
      w.WriteDouble(v.get_ref<const nlohmann::json::number_float_t&>());
      break;
    default: w.WriteNull(); break;
  }
}

}  // namespace bench_json
