#pragma once
// A range of record times, as the time histogram selects it and the record filters (the
// live table's and the store search's) apply it: [From, Until) in the records' own time
// stamps (days since 30 December 1899, local time). An empty range (Until <= From) passes
// every time. A plain value; any thread.
namespace vrid {

struct TTimeRange {
  double From = 0;
  double Until = 0;

  bool Empty() const { return !(Until > From); }
  bool Contains(double timeStamp) const { return Empty() || (timeStamp >= From && timeStamp < Until); }
  bool operator==(const TTimeRange&) const = default;
};

}  // namespace vrid
