// The gap tracker on its own: what each numbered record says was lost before it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "logbroker/recent_map.h"
#include "logbroker/sequence_gaps.h"

using logview::TProgramIdentity;
using logview::TSequenceGapLimits;
using logview::TSequenceGaps;

namespace {

const TProgramIdentity A{"app", 100, 45000.5};
const TProgramIdentity B{"app", 101, 45000.5};  // the same program restarted: a new process

struct TStep {
  TProgramIdentity program;
  uint64_t sequence;
  uint64_t lostBefore;
};

struct TCase {
  const char* name;
  std::vector<TStep> steps;
  uint64_t lost, late;
};

}  // namespace

TEST(SequenceGaps, CountsEachMissingRecordOnce) {
  const std::vector<TCase> cases = {
      {"in order", {{A, 1, 0}, {A, 2, 0}, {A, 3, 0}}, 0, 0},
      {"a gap", {{A, 1, 0}, {A, 5, 3}, {A, 6, 0}}, 3, 0},
      {"first record starts the count", {{A, 40, 0}, {A, 41, 0}}, 0, 0},
      {"unnumbered records are not counted", {{A, 0, 0}, {A, 0, 0}, {A, 1, 0}, {A, 0, 0}, {A, 2, 0}}, 0, 0},
      {"a duplicate is late, not lost", {{A, 1, 0}, {A, 2, 0}, {A, 2, 0}, {A, 3, 0}}, 0, 1},
      // The straggler's gap stays counted and it counts as late: received - late + lost
      // is still what was sent.
      {"a straggler after its gap", {{A, 1, 0}, {A, 3, 1}, {A, 2, 0}, {A, 4, 0}}, 1, 1},
      {"late numbers do not move the count back", {{A, 10, 0}, {A, 2, 0}, {A, 11, 0}, {A, 13, 1}}, 1, 1},
      {"programs are counted apart", {{A, 1, 0}, {B, 7, 0}, {A, 3, 1}, {B, 9, 1}}, 2, 0},
      {"a restarted program counts afresh", {{A, 500, 0}, {B, 1, 0}, {B, 2, 0}}, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSequenceGaps gaps;
    int64_t now = 1;
    for (const TStep& s : c.steps) EXPECT_EQ(gaps.Take(s.program, s.sequence, now++), s.lostBefore) << s.sequence;
    EXPECT_EQ(gaps.Stats().Lost, c.lost);
    EXPECT_EQ(gaps.Stats().Late, c.late);
  }
}

TEST(SequenceGaps, PrimedProgramContinuesFromTheStoredNumber) {
  TSequenceGaps gaps;
  gaps.Prime(A, 100, 1);
  EXPECT_EQ(gaps.Take(A, 131, 2), 30u);  // 101 to 130 were sent while nobody listened
  gaps.Prime(A, 50, 3);                  // never backwards
  EXPECT_EQ(gaps.Take(A, 132, 4), 0u);
  gaps.Prime(B, 0, 5);  // nothing stored: the first record starts the count
  EXPECT_EQ(gaps.Take(B, 9, 6), 0u);
  EXPECT_EQ(gaps.Stats().Lost, 30u);
}

// A client id from the wire that is no number is tracked as the store keeps it (0), so the
// program's numbers are still followed, and a program primed from the store matches it.
TEST(SequenceGaps, AClientIdThatIsNoNumberIsTrackedAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TSequenceGaps gaps;
  gaps.Prime(TProgramIdentity{"app", 7, 0}, 10, 1);
  EXPECT_EQ(gaps.Take(TProgramIdentity{"app", 7, nan}, 13, 2), 2u);
  EXPECT_EQ(gaps.Take(TProgramIdentity{"app", 7, nan}, 15, 3), 1u);
  EXPECT_EQ(gaps.Take(TProgramIdentity{"app", 7, 45000.5}, 1, 4), 0u);  // another client
  EXPECT_EQ(gaps.Stats().Programs, 2u);
}

TEST(SequenceGaps, ForgetsQuietProgramsAndKeepsItsCap) {
  TSequenceGapLimits limits;
  limits.MaxPrograms = 3;
  limits.ForgetAfterUs = 1000;
  limits.MaxNameBytes = 8;
  TSequenceGaps gaps(limits);
  for (uint32_t pid = 1; pid <= 10; ++pid) gaps.Take({"app", pid, 1}, 5, pid);
  EXPECT_EQ(gaps.Stats().Programs, 3u);
  EXPECT_EQ(gaps.Stats().Forgotten, 7u);
  // The most recent stay counted; one forgotten starts afresh.
  EXPECT_EQ(gaps.Take({"app", 10, 1}, 7, 11), 1u);
  EXPECT_EQ(gaps.Take({"app", 1, 1}, 9, 12), 0u);
  // Quiet past ForgetAfterUs: forgotten at the next record of anyone.
  gaps.Take({"other", 1, 1}, 1, 5000);
  EXPECT_EQ(gaps.Stats().Programs, 1u);
  // Names past MaxNameBytes are kept cut: a long name costs no more than a short one.
  const std::string huge(1 << 20, 'x');
  EXPECT_EQ(gaps.Take({huge, 1, 1}, 1, 5001), 0u);
  EXPECT_EQ(gaps.Take({huge, 1, 1}, 3, 5002), 1u);
}

TEST(RecentMap, TouchKeepsTheRecentAndKeyOrder) {
  logview::TRecentMap<std::string, int> m(2, 0);
  bool isNew = false;
  m.Touch("b", 1, isNew) = 1;
  EXPECT_TRUE(isNew);
  m.Touch("a", 2, isNew) = 2;
  m.Touch("b", 3, isNew);  // b is the most recent now
  EXPECT_FALSE(isNew);
  m.Touch("c", 4, isNew) = 3;  // a goes
  ASSERT_EQ(m.Size(), 2u);
  EXPECT_EQ(m.Find("a"), nullptr);
  std::vector<std::string> keys;
  for (const auto& [k, e] : m.Entries()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(*m.Find("b"), 1);
}
