#pragma once
// The rows a reader marked in the record table, by the record's sequence number in the
// live model (record_model.h), so that a mark stays on its record while rows come, go and
// are filtered. At most MaxMarks are kept: a mark past that drops the oldest. Marks of
// records the model no longer holds are pruned by the caller (Prune). A plain value; one
// thread at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

namespace vrid {

class TBookmarks {
 public:
  static constexpr size_t MaxMarks = 10000;

  // Marks an unmarked record and unmarks a marked one; true when it is marked now.
  bool Toggle(uint64_t seq) {
    if (FMarks.erase(seq)) return false;
    FMarks.insert(seq);
    if (FMarks.size() > MaxMarks) FMarks.erase(FMarks.begin());
    return true;
  }
  bool Has(uint64_t seq) const { return FMarks.count(seq) != 0; }
  size_t Size() const { return FMarks.size(); }
  void Clear() { FMarks.clear(); }
  // Forgets the marks of records before `firstSeq`.
  void Prune(uint64_t firstSeq) { FMarks.erase(FMarks.begin(), FMarks.lower_bound(firstSeq)); }

  // The first mark after `seq` (before it, backwards), wrapping around at the ends; none
  // when there is no mark.
  std::optional<uint64_t> Next(uint64_t seq, bool backwards) const {
    if (FMarks.empty()) return std::nullopt;
    if (!backwards) {
      auto it = FMarks.upper_bound(seq);
      return it == FMarks.end() ? *FMarks.begin() : *it;
    }
    auto it = FMarks.lower_bound(seq);
    return it == FMarks.begin() ? *FMarks.rbegin() : *std::prev(it);
  }

 private:
  std::set<uint64_t> FMarks;
};

}  // namespace vrid
