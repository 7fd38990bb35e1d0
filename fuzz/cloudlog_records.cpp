// Every record decoder on arbitrary bytes: a decode either fails with the serialization
// error or gives a record whose encoding decodes to the same encoding again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "korvane/cloudlog/log_records.h"

using namespace cloudlog;

namespace {
template <class R>
void RoundTrip(const uint8_t* data, size_t size) {
  R r;
  try {
    Decode(data, size, r);
  } catch (const EProtocolBufferError&) {
    return;
  }
  TBytes once = Encode(r);
  R again;
  Decode(once, again);
  if (Encode(again) != once) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  switch (data[0] % 8) {
    case 0: RoundTrip<TLogMessageProtocol>(p, n); break;
    case 1: RoundTrip<TLogCommandProtocol>(p, n); break;
    case 2: RoundTrip<THandleArray>(p, n); break;
    case 3: RoundTrip<TLiveWatch>(p, n); break;
    case 4: RoundTrip<TLogLiveWatchesProtocol>(p, n); break;
    case 5: RoundTrip<TLogMemoryUsageProtocol::TInstance>(p, n); break;
    case 6: RoundTrip<TLogMemoryUsageProtocol::TEntry>(p, n); break;
    case 7: RoundTrip<TLogMemoryUsageProtocol>(p, n); break;
  }
  return 0;
}
