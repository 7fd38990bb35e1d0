#pragma once
// Counts the records a program's sequence numbers show missing. Every numbered record
// (TLogMessageProtocol::Sequence, from 1) is taken in the order it arrived; the tracker
// keeps the next number it expects per program and returns the records missing right
// before this one. A program is its application name, process id and client id: a
// restarted program is a new one and counts afresh, and its first record, unless primed
// (Prime, from what a store last kept of it), starts the count without a loss.
//
// A number below the one expected (a duplicate, or a straggler whose gap was already
// counted) is counted as late and changes nothing else: a loss once counted stays counted,
// so nothing counts twice, and records received - late + lost is what the senders sent.
// Records a sender's own queue dropped never got a number (the sender numbers what it
// hands to the wire), so its drop reports and these gaps never count the same record.
//
// Bounded: programs not heard from for ForgetAfterUs, and the least recently heard past
// MaxPrograms, are forgotten (a forgotten program that speaks again starts a fresh count);
// application names are kept up to MaxNameBytes. Any thread: one lock, held for a lookup.
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>

#include "logbroker/recent_map.h"

namespace logview {

struct TProgramIdentity {
  std::string AppName;
  uint32_t ProcessId = 0;
  double ClientID = 0;
  auto operator<=>(const TProgramIdentity&) const = default;
};

struct TSequenceGapLimits {
  size_t MaxPrograms = 10000;
  int64_t ForgetAfterUs = int64_t{3600} * 1000000;  // an hour
  size_t MaxNameBytes = 256;
};

struct TSequenceGapStats {
  uint64_t Lost = 0;       // records missing, over all programs
  uint64_t Late = 0;       // numbers at or below the last one taken: duplicates, stragglers
  uint64_t Programs = 0;   // programs tracked now
  uint64_t Forgotten = 0;  // programs forgotten so far
};

class TSequenceGaps {
 public:
  explicit TSequenceGaps(TSequenceGapLimits limits = {});

  // The records missing right before this one (0 for an unnumbered record, a late one or
  // the first of a program not primed).
  uint64_t Take(const TProgramIdentity& program, uint64_t sequence, int64_t nowUs);
  // The program's last number as kept elsewhere: its next record continues from there.
  void Prime(const TProgramIdentity& program, uint64_t lastSequence, int64_t nowUs);
  TSequenceGapStats Stats() const;

 private:
  TProgramIdentity Capped(const TProgramIdentity& program) const;

  struct TNext {
    uint64_t Expected = 0;  // 0: nothing taken yet
  };
  const TSequenceGapLimits FLimits;
  mutable std::mutex FLock;
  TRecentMap<TProgramIdentity, TNext> FPrograms;  // guarded by FLock
  uint64_t FLost = 0;                             // guarded by FLock
  uint64_t FLate = 0;                             // guarded by FLock
};

// Primes `gaps` with what a store last kept of each program (any range of values with
// AppName, ProcessId, ClientID and LastSequence), so that the records a program sent while
// no broker took them count as lost when it speaks again.
template <class Programs>
void PrimeGaps(TSequenceGaps& gaps, const Programs& programs, int64_t nowUs) {
  for (const auto& p : programs) {
    if (p.LastSequence != 0) gaps.Prime(TProgramIdentity{p.AppName, p.ProcessId, p.ClientID}, p.LastSequence, nowUs);
  }
}

}  // namespace logview
