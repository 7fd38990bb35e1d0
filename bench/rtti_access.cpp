// Reading and setting properties through the type information, against direct member access
// of the same object. The persistence engine pays the former for every property it writes.
#include <benchmark/benchmark.h>

#include "korvane/rtl/rtti.h"
#include "korvane/rtl/value.h"

namespace {

class TBenchItem : public rtl::TObject {
  RTTI_DECLARE(TBenchItem)
  int32_t Count = 0;
  double Ratio = 0;
  std::string Name = "name";
  int32_t GetDoubled() const { return Count * 2; }
  void SetDoubled(int32_t v) { Count = v / 2; }
};

RTTI_CLASS(TBenchItem, rtl::TObject, "x.bench", [](auto& c) {
  c.published("Count", &TBenchItem::Count)
      .published("Ratio", &TBenchItem::Ratio)
      .published("Name", &TBenchItem::Name)
      .published("Doubled", &TBenchItem::GetDoubled, &TBenchItem::SetDoubled);
})

void BM_Direct_IntegerReadWrite(benchmark::State& state) {
  TBenchItem item;
  TBenchItem* volatile p = &item;
  for (auto _ : state) {
    p->Count = p->Count + 1;
    benchmark::DoNotOptimize(p->Count);
  }
}
BENCHMARK(BM_Direct_IntegerReadWrite);

void BM_Rtti_IntegerReadWrite(benchmark::State& state) {
  TBenchItem item;
  const rtl::TPropInfo& prop = *TBenchItem::StaticClass()->FindProperty("Count");
  for (auto _ : state) {
    rtl::SetOrdProp(&item, prop, rtl::GetOrdProp(&item, prop) + 1);
    benchmark::DoNotOptimize(item.Count);
  }
}
BENCHMARK(BM_Rtti_IntegerReadWrite);

void BM_Direct_AccessorReadWrite(benchmark::State& state) {
  TBenchItem item;
  TBenchItem* volatile p = &item;
  for (auto _ : state) {
    p->SetDoubled(p->GetDoubled() + 2);
    benchmark::DoNotOptimize(p->Count);
  }
}
BENCHMARK(BM_Direct_AccessorReadWrite);

void BM_Rtti_AccessorReadWrite(benchmark::State& state) {
  TBenchItem item;
  const rtl::TPropInfo& prop = *TBenchItem::StaticClass()->FindProperty("Doubled");
  for (auto _ : state) {
    rtl::SetOrdProp(&item, prop, rtl::GetOrdProp(&item, prop) + 2);
    benchmark::DoNotOptimize(item.Count);
  }
}
BENCHMARK(BM_Rtti_AccessorReadWrite);

void BM_Direct_FloatRead(benchmark::State& state) {
  TBenchItem item;
  TBenchItem* volatile p = &item;
  for (auto _ : state) benchmark::DoNotOptimize(p->Ratio);
}
BENCHMARK(BM_Direct_FloatRead);

void BM_Rtti_FloatRead(benchmark::State& state) {
  TBenchItem item;
  const rtl::TPropInfo& prop = *TBenchItem::StaticClass()->FindProperty("Ratio");
  for (auto _ : state) benchmark::DoNotOptimize(rtl::GetFloatProp(&item, prop));
}
BENCHMARK(BM_Rtti_FloatRead);

void BM_Direct_StringCopy(benchmark::State& state) {
  TBenchItem item;
  TBenchItem* volatile p = &item;
  for (auto _ : state) {
    std::string s = p->Name;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Direct_StringCopy);

void BM_Rtti_StringRead(benchmark::State& state) {
  TBenchItem item;
  const rtl::TPropInfo& prop = *TBenchItem::StaticClass()->FindProperty("Name");
  for (auto _ : state) {
    std::string s = rtl::GetStrProp(&item, prop);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Rtti_StringRead);

// Looking the property up by name each time, as a caller without a cached descriptor does.
void BM_Rtti_IntegerByName(benchmark::State& state) {
  TBenchItem item;
  for (auto _ : state) {
    const rtl::TPropInfo* prop = item.ClassType()->FindProperty("count");
    benchmark::DoNotOptimize(rtl::GetOrdProp(&item, *prop));
  }
}
BENCHMARK(BM_Rtti_IntegerByName);

}  // namespace

BENCHMARK_MAIN();
