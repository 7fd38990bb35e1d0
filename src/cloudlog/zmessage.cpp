/*
 * Holds a multipart message as an array of frames with the first frame last, so pushing and
 * popping at the front only touches the array's end. A short message lives in storage inside the
 * object, a longer one on the heap. Slots from FCount up are raw memory, so frames are built by
 * placement new and destroyed by hand. Sending uses the frames up from the front and adds a
 * four-byte checksum trailer. Receiving takes the trailer off, turns the parts round and compares
 * checksums. Adding or removing frames resets the cursor that First and Next share.
 */
#include "korvane/cloudlog/zmessage.h"

#include <zmq.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <new>
#include <vector>

#include "murmur_hash.h"

namespace cloudlog {

TZMessage::~TZMessage() {
  Clear();
  // This frees raw memory without running destructors, so Clear must come first.
  if (FItems != InlineItems()) ::operator delete(FItems);
}

TZMessage::TZMessage(TZMessage&& other) noexcept { *this = std::move(other); }

TZMessage& TZMessage::operator=(TZMessage&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  if (other.FItems != other.InlineItems()) {
    // Take the heap array as it is.
    if (FItems != InlineItems()) ::operator delete(FItems);
    FItems = other.FItems;
    FCapacity = other.FCapacity;
    FCount = other.FCount;
    other.FItems = other.InlineItems();
    other.FCapacity = InlineFrames;
  } else {
    // Frames in inline storage are part of the other object, so its pointer cannot be taken over;
    // each frame is moved singly.
    if (FCapacity < other.FCount) Grow(other.FCount);
    for (size_t i = 0; i < other.FCount; ++i) {
      new (&FItems[i]) TZFrame(std::move(other.FItems[i]));
      other.FItems[i].~TZFrame();
    }
    FCount = other.FCount;
  }
  other.FCount = 0;
  other.FCursor = -1;
  FCursor = -1;
  return *this;
}

TZMessage TZMessage::Clone() const {
  TZMessage m;
  if (FCount > m.FCapacity) m.Grow(FCount);
  for (size_t i = 0; i < FCount; ++i) new (&m.FItems[i]) TZFrame(FItems[i].Clone());
  m.FCount = FCount;
  return m;
}

void TZMessage::Clear() {
  for (size_t i = 0; i < FCount; ++i) FItems[i].~TZFrame();
  FCount = 0;
  FCursor = -1;
}

// Receiving asks for double the capacity: from 8 the steps are 12, then 16, and a request for 32
// from 16 is met in steps of 4 with a single allocation.
void TZMessage::Grow(size_t minCapacity) {
  // The ninth frame moves the array to the heap with room for 12; later growth adds 4.
  size_t cap = FCapacity;
  while (cap < minCapacity) cap = (cap == InlineFrames) ? 12 : cap + 4;
  auto* items = static_cast<TZFrame*>(::operator new(cap * sizeof(TZFrame)));
  for (size_t i = 0; i < FCount; ++i) {
    new (&items[i]) TZFrame(std::move(FItems[i]));
    FItems[i].~TZFrame();
  }
  if (FItems != InlineItems()) ::operator delete(FItems);
  FItems = items;
  FCapacity = cap;
}

// The new frame becomes the first one, so a message is built back to front: payload, then service,
// then command.
void TZMessage::Push(TZFrame&& frame) {
  if (FCount == FCapacity) Grow(FCount + 1);
  new (&FItems[FCount]) TZFrame(std::move(frame));
  ++FCount;
  FCursor = -1;
}

void TZMessage::PushBytes(const TBytes& bytes) {
  if (bytes.empty()) throw std::invalid_argument("PushBytes: empty byte array");
  Push(TZFrame(bytes));
}

void TZMessage::PushEnum(uint64_t ordinal, size_t size) {
  uint8_t b[8];
  if (size > 8) size = 8;
  // Lowest byte first, whatever the machine's byte order; higher bytes that do not fit are
  // dropped, so 300 with size 1 is stored as 44.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(ordinal >> (8 * i));
  PushMemory(b, static_cast<std::ptrdiff_t>(size));
}

// Callers check for an empty message first, since the assert is gone in builds with NDEBUG.
TZFrame TZMessage::TakeFront() {
  assert(FCount > 0);
  --FCount;
  TZFrame f(std::move(FItems[FCount]));
  FItems[FCount].~TZFrame();
  FCursor = -1;
  return f;
}

std::optional<TZFrame> TZMessage::Pop() {
  if (FCount == 0) return std::nullopt;
  return TakeFront();
}

std::string TZMessage::PopString() {
  if (FCount == 0) return {};
  return TakeFront().AsString();
}

TBytes TZMessage::PopBytes() {
  if (FCount == 0) return {};
  return TakeFront().ToBytes();
}

namespace {
// Returns its own argument: a temporary from TakeFront lives until the end of the full expression,
// so the value must be read there.
const TZFrame& Sized(const TZFrame& f, size_t size) {
  if (f.GetSize() != size) throw EZMQError(SUnexpectedFrame);
  return f;
}
uint64_t EnumOf(const TZFrame& f, size_t size) {
  Sized(f, size);
  uint64_t v = 0;
  const uint8_t* p = f.GetData();
  for (size_t i = 0; i < size && i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
}  // namespace

// A popped frame of the wrong size is freed with the error: TakeFront already owns it.
int32_t TZMessage::PopInteger() { return FCount ? Sized(TakeFront(), 4).AsInteger() : 0; }
float TZMessage::PopSingle() { return FCount ? Sized(TakeFront(), 4).AsSingle() : 0.0f; }
double TZMessage::PopDouble() { return FCount ? Sized(TakeFront(), 8).AsDouble() : 0.0; }
uint64_t TZMessage::PopEnum(size_t size) { return FCount ? EnumOf(TakeFront(), size) : 0; }

std::string TZMessage::PeekString() const { return FCount ? Peek()->AsString() : std::string(); }
TBytes TZMessage::PeekBytes() const { return FCount ? Peek()->ToBytes() : TBytes(); }
// A frame of the wrong size throws here too, but stays in the message, unlike with PopInteger.
int32_t TZMessage::PeekInteger() const { return FCount ? Sized(*Peek(), 4).AsInteger() : 0; }
float TZMessage::PeekSingle() const { return FCount ? Sized(*Peek(), 4).AsSingle() : 0.0f; }
double TZMessage::PeekDouble() const { return FCount ? Sized(*Peek(), 8).AsDouble() : 0.0; }
uint64_t TZMessage::PeekEnum(size_t size) const { return FCount ? EnumOf(*Peek(), size) : 0; }

const TZFrame* TZMessage::First() {
  if (FCount == 0) {
    FCursor = -1;
    return nullptr;
  }
  FCursor = 0;
  return &Frame(0);
}

const TZFrame* TZMessage::Next() {
  if (FCursor < 0) return First();
  if (static_cast<size_t>(FCursor) + 1 >= FCount) {
    // Parking at FCount rather than -1 keeps further calls returning nullptr; -1 would start again
    // at the first frame.
    FCursor = static_cast<std::ptrdiff_t>(FCount);
    return nullptr;
  }
  ++FCursor;
  return &Frame(static_cast<size_t>(FCursor));
}

std::optional<TZFrame> TZMessage::Unwrap() {
  std::optional<TZFrame> id = Pop();
  // The empty delimiter is optional: a next frame with content stays in the message.
  if (FCount > 0 && Peek()->GetSize() == 0) TakeFront();
  return id;
}

uint32_t TZMessage::Checksum(TZSocketType type) const {
  TMurmurHash2A h;
  for (size_t i = FirstChecksummedFrame(type, FCount); i < FCount; ++i) {
    const TZFrame& f = Frame(i);
    h.Add(f.GetData(), f.GetSize());
  }
  return h.Finish();
}

bool TZMessage::Send(TZSocket& socket) { return TrySend(socket, false) == TZSendResult::Sent; }

TZSendResult TZMessage::TrySend(TZSocket& socket, bool dontWait) {
  assert(socket.Handle());
  if (FCount == 0) return TZSendResult::Failed;
  // Must be computed before the loop, which destroys each frame once it is sent.
  uint32_t sum = Checksum(socket.SocketType());
  void* h = socket.Handle();
  int extra = dontWait ? ZMQ_DONTWAIT : 0;
  bool first = true;
  while (FCount > 0) {
    if (!FItems[FCount - 1].Send(h, ZMQ_SNDMORE | extra)) {
      // Only here is the message still whole, so the caller may try again with the same object.
      // Once one part has been taken, a retry would repeat the message from the middle, so any
      // later failure clears the rest.
      if (first && zmq_errno() == EAGAIN) return TZSendResult::WouldBlock;
      Clear();
      return TZSendResult::Failed;
    }
    first = false;
    FItems[FCount - 1].~TZFrame();
    --FCount;
  }
  FCursor = -1;
  const std::array<uint8_t, 4> trailer = ChecksumTrailer(sum);
  TZFrame t(trailer.data(), trailer.size());
  return t.Send(h, 0) ? TZSendResult::Sent : TZSendResult::Failed;
}

namespace {

// Reads the parts still due of a message that is not kept, one at a time, so that a
// message of a million frames costs one frame of room.
TZRecvResult DiscardRestOfMessage(void* h) {
  zmq_msg_t part;
  int more = 1;
  while (more) {
    zmq_msg_init(&part);
    const bool ok = zmq_msg_recv(&part, h, 0) >= 0;
    // Asked before the close, which ends the part's life.
    more = ok && zmq_msg_more(&part);
    zmq_msg_close(&part);
    if (!ok) return TZRecvResult::Failed;
  }
  return TZRecvResult::TooManyFrames;
}

}  // namespace

bool TZMessage::Receive(TZSocket& socket) { return TryReceive(socket, false) == TZRecvResult::Received; }

TZRecvResult TZMessage::TryReceive(TZSocket& socket, bool dontWait, size_t maxFrames) {
  assert(socket.Handle());
  Clear();
  void* h = socket.Handle();
  // The parts land in wire order straight in the message's own array; the array holds the
  // first frame last, so they are turned round once the trailer is off.
  int flags = dontWait ? ZMQ_DONTWAIT : 0;
  for (;;) {
    if (FCount == FCapacity) Grow(FCapacity * 2);  // doubling: a message of many parts stays linear
    TZFrame* part = new (&FItems[FCount]) TZFrame();
    if (!part->Receive(h, flags)) {
      // Read before the destructor and Clear run, as they may change the error number.
      const bool none = FCount == 0 && zmq_errno() == EAGAIN;
      // FCount does not include this frame yet, so Clear would miss it.
      part->~TZFrame();
      Clear();
      return none ? TZRecvResult::WouldBlock : TZRecvResult::Failed;
    }
    ++FCount;
    flags = 0;  // the rest of a message is there once its first part is
    int more = 0;
    size_t len = sizeof more;
    if (zmq_getsockopt(h, ZMQ_RCVMORE, &more, &len) != 0) {
      Clear();
      return TZRecvResult::Failed;
    }
    if (!more) break;
    // The trailer is not counted against the limit, and 0 means no limit. With maxFrames 3, a
    // fourth part passes if it is the last; if more follow, the message is dropped.
    if (maxFrames && FCount > maxFrames) {
      Clear();
      // The remaining parts have to be read off, or the next receive would begin in the middle of
      // this message.
      return DiscardRestOfMessage(h);
    }
  }
  TZFrame& trailer = FItems[FCount - 1];
  if (trailer.GetSize() != 4) {
    Clear();
    return TZRecvResult::Failed;
  }
  const uint8_t* t = trailer.GetData();
  // Taken out before the trailer is destroyed, because t points into that frame.
  uint32_t expected = ChecksumOfTrailer(t);
  trailer.~TZFrame();
  --FCount;
  // Has to precede Checksum, which expects the first frame at the array's end.
  std::reverse(FItems, FItems + FCount);
  if (Checksum(socket.SocketType()) != expected) {
    Clear();
    return TZRecvResult::Failed;
  }
  return TZRecvResult::Received;
}

}  // namespace cloudlog
