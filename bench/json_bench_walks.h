#pragma once
// What the JSON benchmarks share: reading a document token by token through the reader
// (every value taken, nothing kept), and writing an nlohmann document through the writer
// by walking its own containers, as its dump does (not through the general iterators,
// which ask every step what kind of value they are on), each next member or element asked
// for one step early. Benchmark code only.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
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

// Where the value's own heap part is (a container's or a string's), nullptr for a number,
// a boolean or null.
inline const void* HeapPart(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return v.get_ptr<const nlohmann::json::object_t*>();
    case nlohmann::json::value_t::array: return v.get_ptr<const nlohmann::json::array_t*>();
    case nlohmann::json::value_t::string: return v.get_ptr<const nlohmann::json::string_t*>();
    default: return nullptr;
  }
}

// Every value is visited in document order and handed to the writer. The walk asks for
// the next member or element one step early: the map's next node, an array element's heap
// part, so that fetching it from memory overlaps the writer's work on the current one
// rather than following it (the document is far larger than the caches).
inline void WriteValue(xjson::XJSONWriter& w, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      w.WriteBeginObject();
      const auto& members = v.get_ref<const nlohmann::json::object_t&>();
      for (auto it = members.begin(), end = members.end(); it != end;) {
        const auto next = std::next(it);
        if (next != end) __builtin_prefetch(&*next);
        w.WriteName(it->first);
        WriteValue(w, it->second);
        it = next;
      }
      w.WriteEndObject();
      break;
    }
    case nlohmann::json::value_t::array: {
      w.WriteBeginArray();
      const auto& items = v.get_ref<const nlohmann::json::array_t&>();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size())
          if (const void* heap = HeapPart(items[i + 1])) __builtin_prefetch(heap);
        WriteValue(w, items[i]);
      }
      w.WriteEndArray();
      break;
    }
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
