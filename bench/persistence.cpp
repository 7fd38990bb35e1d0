// The object JSON engine against nlohmann-json in one run, on a message-like object (seven
// texts and a nested object): xj against to_json + dump, and xjtoObject against parse +
// from_json.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "korvane/json/xj_ops.h"
#include "korvane/json/xj_settings.h"
#include "korvane/rtl/persistent.h"
#include "korvane/rtl/rtti.h"

namespace benchxj {

// Times one fixed message being written and read through two libraries. Fill sets the values on a
// TBenchMessage, whose registered properties describe it to xj and xjtoObject; PeerFrom copies the
// same values into plain structs, which the nlohmann macros convert. Work done before a
// benchmark's loop is untimed, so where an object is made decides what its figure includes.
class TBenchData : public rtl::TPersistent {
  RTTI_DECLARE(TBenchData)
  std::string Name;
  int32_t Value = 0;
};

// Owns data from construction to destruction, so Fill and PeerFrom follow the pointer without a
// null check.
class TBenchMessage : public rtl::TPersistent {
  RTTI_DECLARE(TBenchMessage)
  TBenchMessage() : data(new TBenchData) {}
  ~TBenchMessage() override { delete data; }
  std::string guid, kind, sender, receiver, text, stamp, channel;
  TBenchData* data;
};

RTTI_CLASS(TBenchData, rtl::TPersistent, "x.bench", [](auto& c) {
  c.published("Name", &TBenchData::Name).published("Value", &TBenchData::Value).creatable();
})
RTTI_CLASS(TBenchMessage, rtl::TPersistent, "x.bench", [](auto& c) {
  c.published("guid", &TBenchMessage::guid)
      .published("kind", &TBenchMessage::kind)
      .published("sender", &TBenchMessage::sender)
      .published("receiver", &TBenchMessage::receiver)
      .published("text", &TBenchMessage::text)
      .published("stamp", &TBenchMessage::stamp)
      .published("channel", &TBenchMessage::channel)
      .published("data", &TBenchMessage::data)
      .creatable();
})

// The same message as a plain struct for the peer.
struct PeerData {
  std::string Name;
  int32_t Value = 0;
};
struct PeerMessage {
  std::string guid, kind, sender, receiver, text, stamp, channel;
  PeerData data;
};
// PeerData has to come first, because converting PeerMessage converts its data member too. Member
// names become the JSON keys, and reading throws if one is missing.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PeerData, Name, Value)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PeerMessage, guid, kind, sender, receiver, text, stamp, channel, data)

void Fill(TBenchMessage& m) {
  m.guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  m.kind = "mktext";
  m.sender = "client-42";
  m.receiver = "server";
  m.text = "The quick brown fox jumps over the lazy dog";
  m.stamp = "45000.2512345";
  m.channel = "general";
  m.data->Name = "payload";
  m.data->Value = 12345;
}

// The braces fill PeerMessage by position, so this list must keep the declaration order of the
// struct: two swapped strings would still compile and land under the wrong keys.
PeerMessage PeerFrom(const TBenchMessage& m) {
  return {m.guid, m.kind, m.sender, m.receiver, m.text, m.stamp, m.channel, {m.data->Name, m.data->Value}};
}

// Runs before the loop of each xj benchmark. The library may call a benchmark function several
// times while it settles the iteration count, so StartJsonSettings has to bear repeated calls.
void Setup() { xjson::StartJsonSettings(); }

void BM_Xj_SameObject(benchmark::State& state) {
  Setup();
  TBenchMessage m;
  Fill(m);
  for (auto _ : state) benchmark::DoNotOptimize(xjson::xj(&m));
}
BENCHMARK(BM_Xj_SameObject);

// Every message is a new object: its registry entry is made and dropped each time.
void BM_Xj_NewObject(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    TBenchMessage m;
    Fill(m);
    benchmark::DoNotOptimize(xjson::xj(&m));
  }
}
BENCHMARK(BM_Xj_NewObject);

void BM_Peer_ToJsonDump(benchmark::State& state) {
  TBenchMessage m;
  Fill(m);
  const PeerMessage p = PeerFrom(m);
  for (auto _ : state) {
    nlohmann::json j = p;
    benchmark::DoNotOptimize(j.dump());
  }
}
BENCHMARK(BM_Peer_ToJsonDump);

// Copying the strings into a new PeerMessage is timed here, as the counterpart of filling a new
// object in BM_Xj_NewObject; Fill itself stays outside the loop.
void BM_Peer_NewObjectToJsonDump(benchmark::State& state) {
  TBenchMessage m;
  Fill(m);
  for (auto _ : state) {
    PeerMessage p = PeerFrom(m);
    nlohmann::json j = p;
    benchmark::DoNotOptimize(j.dump());
  }
}
BENCHMARK(BM_Peer_NewObjectToJsonDump);

void BM_XjtoObject(benchmark::State& state) {
  Setup();
  TBenchMessage src;
  Fill(src);
  const std::string text = xjson::xj(&src);
  for (auto _ : state) {
    // A new target each pass, so its construction and destruction count, as they do for the peer's
    // PeerMessage.
    TBenchMessage m;
    benchmark::DoNotOptimize(xjson::xjtoObject(text, &m));
  }
}
BENCHMARK(BM_XjtoObject);

void BM_Peer_ParseFromJson(benchmark::State& state) {
  TBenchMessage src;
  Fill(src);
  const std::string text = nlohmann::json(PeerFrom(src)).dump();
  for (auto _ : state) {
    PeerMessage m = nlohmann::json::parse(text).get<PeerMessage>();
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Peer_ParseFromJson);

}  // namespace benchxj

BENCHMARK_MAIN();
