// The serializer helpers against peers in the same run: white-space removal by the
// hand-written scanner against std::regex_replace of the same pattern (on a document small
// enough for the regex engine's recursion), and the run-time-type-information serializer
// writing and reading a list of objects against nlohmann-json dumping and parsing the same
// document built by hand.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "korvane/rtl/generics.h"
#include "korvane/rtl/rtti.h"
#include "korvane/serial/json_serializer.h"
#include "korvane/serial/json_whitespace.h"

namespace benchserial {

// Builds one table of rows and feeds it to both sides of each comparison. Table holds the objects,
// ByHand turns them into an nlohmann document, and Indented cuts that document down to a short,
// indented text for the two white-space benchmarks. The read benchmarks each parse text from their
// own library's writer and both end with a filled TTable.
class TRow : public rtl::TObject {
  RTTI_DECLARE(TRow)
  std::string Name;
  int32_t Id = 0;
  double Score = 0;
  bool Active = false;
};
RTTI_CLASS(TRow, rtl::TObject, "bench.serial", [](auto& c) {
  c.published("Name", &TRow::Name)
      .published("Id", &TRow::Id)
      .published("Score", &TRow::Score)
      .published("Active", &TRow::Active)
      .creatable();
})

class TTable : public rtl::TObject {
  RTTI_DECLARE(TTable)
  std::string Title = "rows";
  // The table keeps ownership; the pointer is good only while the table lives.
  rtl::TObjectList<TRow>* Rows() const { return rows_.get(); }

 private:
  std::unique_ptr<rtl::TObjectList<TRow>> rows_ = std::make_unique<rtl::TObjectList<TRow>>();
};
RTTI_CLASS(TTable, rtl::TObject, "bench.serial", [](auto& c) {
  // Rows has a getter and no setter, so reading has to fill the list the table already owns.
  c.published("Title", &TTable::Title).published("Rows", &TTable::Rows).creatable();
})

constexpr int kRows = 2000;

// Built on the first call and shared from then on. Row 7, for example, is named row "7" with Id 7,
// Score 1.0 and Active false; the quotes in the names make every writer escape.
const TTable& Table() {
  static const TTable* t = [] {
    auto* t = new TTable;
    for (int i = 0; i < kRows; ++i) {
      auto* r = new TRow;
      r->Name = "row \"" + std::to_string(i) + "\"";
      r->Id = i;
      r->Score = i / 7.0;
      r->Active = i % 2 == 0;
      t->Rows()->Add(r);
    }
    return t;
  }();
  return *t;
}

// ordered_json keeps insertion order, so the keys come out in the order TRow registers them.
nlohmann::ordered_json ByHand() {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const TRow* r : *Table().Rows())
    rows.push_back({{"Name", r->Name}, {"Id", r->Id}, {"Score", r->Score}, {"Active", r->Active}});
  return {{"Title", Table().Title}, {"Rows", std::move(rows)}};
}

// The text is made once, so rows takes effect on the first call only; callers must pass the same
// number, as both do with 40.
const std::string& Indented(int rows) {
  static std::string doc = [&] {
    nlohmann::ordered_json j = ByHand();
    // Rows must not exceed kRows: with 40, the last 1960 of 2000 go.
    j["Rows"].erase(j["Rows"].begin() + rows, j["Rows"].end());
    return j.dump(2);
  }();
  return doc;
}

void BM_WhitespaceScanner(benchmark::State& state) {
  const std::string& doc = Indented(40);
  for (auto _ : state) benchmark::DoNotOptimize(serial::RemoveJsonWhitespace(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_WhitespaceScanner);

void BM_WhitespaceRegexPeer(benchmark::State& state) {
  const std::string& doc = Indented(40);
  // A whole string literal is captured and put back by $1; white space outside strings leaves that
  // group empty and vanishes. An escaped quote is consumed as a pair, so it doesn't end the
  // literal and the space in a row's name survives.
  static const std::regex re(R"(("(?:[^"\\]|\\.)*")|\s+)");
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_replace(doc, re, "$1"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_WhitespaceRegexPeer);

void BM_SerializerWrite(benchmark::State& state) {
  serial::TJsonSerializer sz(rtl::TMemberVisibility::mvPublished, true);
  for (auto _ : state) benchmark::DoNotOptimize(sz.Serialize(&Table()));
}
BENCHMARK(BM_SerializerWrite);

void BM_NlohmannDumpPeer(benchmark::State& state) {
  // Building the document is timed along with the dump, since the serializer also starts from the
  // objects.
  for (auto _ : state) benchmark::DoNotOptimize(ByHand().dump());
}
BENCHMARK(BM_NlohmannDumpPeer);

void BM_SerializerRead(benchmark::State& state) {
  serial::TJsonSerializer sz(rtl::TMemberVisibility::mvPublished, true);
  const std::string text = sz.Serialize(&Table());
  for (auto _ : state) {
    TTable t;
    sz.Populate(text, &t);
    benchmark::DoNotOptimize(t.Rows()->Count());
  }
}
BENCHMARK(BM_SerializerRead);

void BM_NlohmannParsePeer(benchmark::State& state) {
  const std::string text = ByHand().dump();
  for (auto _ : state) {
    auto j = nlohmann::ordered_json::parse(text);
    TTable t;
    // Looking up a key in a const object requires that it exists; ByHand writes all four for each
    // row.
    for (const auto& r : j["Rows"]) {
      auto* row = new TRow;
      row->Name = r["Name"].get<std::string>();
      row->Id = r["Id"].get<int32_t>();
      row->Score = r["Score"].get<double>();
      row->Active = r["Active"].get<bool>();
      t.Rows()->Add(row);
    }
    benchmark::DoNotOptimize(t.Rows()->Count());
  }
}
BENCHMARK(BM_NlohmannParsePeer);

}  // namespace benchserial

BENCHMARK_MAIN();
