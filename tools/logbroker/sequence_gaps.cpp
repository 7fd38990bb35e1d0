#include "sequence_gaps.h"

#include <algorithm>
#include <cmath>

namespace logview {

TSequenceGaps::TSequenceGaps(TSequenceGapLimits limits)
    : FLimits(limits), FPrograms(limits.MaxPrograms, limits.ForgetAfterUs) {}

TProgramIdentity TSequenceGaps::Capped(const TProgramIdentity& program) const {
  // A client id that is no finite number (it comes from the wire) has no place in the
  // map's order; the store keeps such an id as 0, so a program primed from it matches.
  const double clientId = std::isfinite(program.ClientID) ? program.ClientID : 0;
  return TProgramIdentity{program.AppName.substr(0, std::min(program.AppName.size(), FLimits.MaxNameBytes)),
                          program.ProcessId, clientId};
}

uint64_t TSequenceGaps::Take(const TProgramIdentity& program, uint64_t sequence, int64_t nowUs) {
  if (sequence == 0) return 0;
  std::lock_guard lock(FLock);
  bool isNew = false;
  TNext& next = FPrograms.Touch(Capped(program), nowUs, isNew);
  uint64_t lost = 0;
  if (next.Expected != 0 && sequence < next.Expected) {
    ++FLate;
    return 0;
  }
  if (next.Expected != 0) lost = sequence - next.Expected;
  next.Expected = sequence + 1;  // a sequence of 2^64 - 1 wraps to "nothing taken"
  FLost += lost;
  return lost;
}

void TSequenceGaps::Prime(const TProgramIdentity& program, uint64_t lastSequence, int64_t nowUs) {
  if (lastSequence == 0) return;
  std::lock_guard lock(FLock);
  bool isNew = false;
  TNext& next = FPrograms.Touch(Capped(program), nowUs, isNew);
  // Never backwards: what this run already took stands.
  if (next.Expected <= lastSequence) next.Expected = lastSequence + 1;
}

TSequenceGapStats TSequenceGaps::Stats() const {
  std::lock_guard lock(FLock);
  return TSequenceGapStats{FLost, FLate, FPrograms.Size(), FPrograms.Forgotten()};
}

}  // namespace logview
