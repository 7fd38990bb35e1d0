// Reading and setting properties through the type information, against direct member access
// of the same object and, as a second peer, Qt's meta-object properties. The persistence
// engine pays the former for every property it writes.
#include <benchmark/benchmark.h>

#include <QMetaProperty>
#include <QObject>

#include <strings.h>

#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The object is reached through the same kind of volatile pointer as in the direct peer, so
// both loops keep the object in memory in the same way.
void BM_Rtti_IntegerReadWrite(benchmark::State& state) {
  TBenchItem item;
  TBenchItem* volatile p = &item;
  const rtl::TPropInfo& prop = *TBenchItem::StaticClass()->FindProperty("Count");
  for (auto _ : state) {
    rtl::SetOrdProp(p, prop, rtl::GetOrdProp(p, prop) + 1);
    benchmark::DoNotOptimize(p->Count);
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

// The read alone through a known property: what the lookup by name is measured against.
void BM_Rtti_IntegerRead(benchmark::State& state) {
  TBenchItem item;
  const rtl::TPropInfo& prop = *TBenchItem::StaticClass()->FindProperty("Count");
  for (auto _ : state) benchmark::DoNotOptimize(rtl::GetOrdProp(&item, prop));
}
BENCHMARK(BM_Rtti_IntegerRead);

// Looking the property up by name each time, as a caller without a cached descriptor does.
void BM_Rtti_IntegerByName(benchmark::State& state) {
  TBenchItem item;
  for (auto _ : state) {
    const rtl::TPropInfo* prop = item.ClassType()->FindProperty("count");
    benchmark::DoNotOptimize(rtl::GetOrdProp(&item, *prop));
  }
}
BENCHMARK(BM_Rtti_IntegerByName);

// The same lookup among more properties, with a longer name (two words of it).
void BM_Rtti_LongNameByName(benchmark::State& state) {
  TBenchItem item;
  for (auto _ : state) {
    const rtl::TPropInfo* prop = item.ClassType()->FindProperty("doubled");
    benchmark::DoNotOptimize(rtl::GetOrdProp(&item, *prop));
  }
}
BENCHMARK(BM_Rtti_LongNameByName);

// What a name lookup costs anywhere: a standard hash map from the name, ASCII case ignored
// as ours does, to a member pointer, then the read through it.
struct TFoldedHash {
  size_t operator()(std::string_view s) const {
    size_t h = 14695981039346656037ull;  // FNV-1a of the lower-case bytes
    for (char c : s) h = (h ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
    return h;
  }
};
struct TFoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
  }
};

// Finds `name` in the map, then reads the member it gives.
template <class TMap>
void LookUpThenRead(benchmark::State& state, const TMap& members, const std::string& name) {
  TBenchItem item;
  TBenchItem* volatile p = &item;
  for (auto _ : state) {
    auto found = members.find(name);
    benchmark::DoNotOptimize(p->*found->second);
  }
}

void BM_HashMap_IntegerByName(benchmark::State& state) {
  using TMap = std::unordered_map<std::string, int32_t TBenchItem::*, TFoldedHash, TFoldedEqual>;
  LookUpThenRead(state, TMap{{"Count", &TBenchItem::Count}}, "count");
}
BENCHMARK(BM_HashMap_IntegerByName);

// The same with the exact name, case kept: the least a lookup by name costs.
void BM_HashMap_IntegerByExactName(benchmark::State& state) {
  using TMap = std::unordered_map<std::string, int32_t TBenchItem::*>;
  LookUpThenRead(state, TMap{{"Count", &TBenchItem::Count}}, "Count");
}
BENCHMARK(BM_HashMap_IntegerByExactName);

}  // namespace

// ---- the second peer: Qt's meta-object properties --------------------------------------

class QBenchItem : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count WRITE setCount)

 public:
  int count() const { return count_; }
  void setCount(int v) { count_ = v; }

 private:
  int count_ = 0;
};

namespace {

void BM_Qt_IntegerReadWrite(benchmark::State& state) {
  QBenchItem item;
  const QMetaObject* meta = item.metaObject();
  QMetaProperty prop = meta->property(meta->indexOfProperty("count"));
  for (auto _ : state) {
    prop.write(&item, prop.read(&item).toInt() + 1);
    benchmark::DoNotOptimize(item.count());
  }
}
BENCHMARK(BM_Qt_IntegerReadWrite);

void BM_Qt_IntegerRead(benchmark::State& state) {
  QBenchItem item;
  const QMetaObject* meta = item.metaObject();
  QMetaProperty prop = meta->property(meta->indexOfProperty("count"));
  for (auto _ : state) benchmark::DoNotOptimize(prop.read(&item).toInt());
}
BENCHMARK(BM_Qt_IntegerRead);

void BM_Qt_IntegerByName(benchmark::State& state) {
  QBenchItem item;
  for (auto _ : state) benchmark::DoNotOptimize(item.property("count").toInt());
}
BENCHMARK(BM_Qt_IntegerByName);

}  // namespace

BENCHMARK_MAIN();

#include "rtti_access.moc"
