// Log record encode and decode: the hand-written codec against generated protocol-buffer
// code for the same fields, on a typical record (short texts, a small payload).
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvane/cloudlog/log_records.h"
#include "cloudlog_records.pb.h"

using namespace cloudlog;

namespace {

TLogMessageProtocol Sample() {
  TLogMessageProtocol r;
  r.MessageText = "Client Event: message received from 127.0.0.1:5420, 42 bytes";
  r.Level = 1;
  r.ProcessId = 12345;
  r.AppName = "korvane";
  r.TimeStamp = 46372.28956625;
  r.DataFormat = LOG_FORMAT_TSTRINGS;
  // Without the C++ escapes this is three comma-separated items: the first is quoted, with each
  // quote inside it doubled, and second and third are plain.
  std::string data = "\"  String: {\"\"$type\"\":\"\"twsMessage\"\",\"\"guid\"\":\"\"abc\"\"}\",second,third";
  r.Data.assign(data.begin(), data.end());
  r.LogClass = "TMainForm";
  r.ClientID = 58717.28956;
  return r;
}

// Takes its values from Sample, so a change to the record there reaches both codecs and the
// comparison stays on equal content.
korvanebench::LogMessage PeerSample() {
  TLogMessageProtocol s = Sample();
  korvanebench::LogMessage m;
  m.set_messagetext(s.MessageText);
  m.set_level(s.Level);
  m.set_processid(s.ProcessId);
  m.set_threadid(0);
  m.set_appname(s.AppName);
  m.set_timestamp(s.TimeStamp);
  m.set_dataformat(s.DataFormat);
  m.set_data(std::string(s.Data.begin(), s.Data.end()));
  m.set_logclass(s.LogClass);
  m.set_clientid(s.ClientID);
  return m;
}

void Encode_Korvane(benchmark::State& st) {
  TLogMessageProtocol r = Sample();
  TBytes out;
  for (auto _ : st) {
    out.clear();
    EncodeTo(out, r);
    benchmark::DoNotOptimize(out.data());
  }
  // After the loop out still holds the last encoding, so its size is that of one record: 100
  // iterations of a 150-byte record give 15,000 bytes. The two codecs may encode to different
  // sizes, so compare time per iteration as well as bytes per second.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

void Encode_Protobuf(benchmark::State& st) {
  korvanebench::LogMessage m = PeerSample();
  std::string out;
  for (auto _ : st) {
    out.clear();
    m.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}

// The record is encoded once outside the timed loop, and each pass decodes into the same r, so
// constructing a fresh record is not part of the time.
void Decode_Korvane(benchmark::State& st) {
  TBytes bytes = Encode(Sample());
  TLogMessageProtocol r;
  for (auto _ : st) {
    Decode(bytes, r);
    benchmark::DoNotOptimize(r.MessageText.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}

// The message is reused as in the other decoder; ParseFromString clears it first, so fields do not
// pile up between passes.
void Decode_Protobuf(benchmark::State& st) {
  std::string bytes = PeerSample().SerializeAsString();
  korvanebench::LogMessage m;
  for (auto _ : st) {
    m.ParseFromString(bytes);
    benchmark::DoNotOptimize(m.messagetext().data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}

// What the sequence number costs the sender: the record encoded with its eight-byte slot
// (EncodeNumberedTo, what a log call does; the worker fills the slot) against the same
// record without it, in alternating rounds of one run. The counter is the difference per
// record in nanoseconds.
void Encode_SequenceSlot(benchmark::State& st) {
  TLogMessageProtocol r = Sample();
  TBytes out;
  using Clock = std::chrono::steady_clock;
  constexpr int kRound = 64;
  Clock::duration plain{}, numbered{};
  int64_t records = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      out.clear();
      EncodeTo(out, r);
      benchmark::DoNotOptimize(out.data());
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      out.clear();
      benchmark::DoNotOptimize(EncodeNumberedTo(out, r));
      benchmark::DoNotOptimize(out.data());
    }
    numbered += Clock::now() - t1;
    plain += t1 - t0;
    records += kRound;
  }
  st.counters["sequence_ns"] =
      std::chrono::duration<double, std::nano>(numbered - plain).count() / static_cast<double>(records);
}

}  // namespace

BENCHMARK(Encode_SequenceSlot);
BENCHMARK(Encode_Korvane);
BENCHMARK(Encode_Protobuf);
BENCHMARK(Decode_Korvane);
BENCHMARK(Decode_Protobuf);
BENCHMARK_MAIN();
