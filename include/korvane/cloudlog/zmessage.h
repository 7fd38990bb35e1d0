#pragma once
// An ordered list of frames built by pushing in front and read by popping from the front.
// Sending appends a 4-byte MurmurHash2A checksum frame over the covered frames; receiving
// refuses anything whose trailer is missing, of the wrong size or wrong. Up to 8 frames
// live inside the message object itself.
//
// Ownership: the message owns its frames; a push takes the frame, a pop hands it over, a
// send consumes the message. Threading: one message on one thread at a time (it is moved
// between threads, never shared). Failure: the typed pops raise EZMQError on a frame of the
// wrong size (an empty message gives zero or empty); sends and receives answer a result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zframe.h"
#include "korvane/cloudlog/zmq_error.h"
#include "korvane/cloudlog/zsocket.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

enum class TZSendResult : uint8_t { Sent, WouldBlock, Failed };
enum class TZRecvResult : uint8_t { Received, WouldBlock, Failed, TooManyFrames };

class TZMessage {
 public:
  static constexpr size_t InlineFrames = 8;

  TZMessage() = default;
  ~TZMessage();
  TZMessage(TZMessage&& other) noexcept;
  TZMessage& operator=(TZMessage&& other) noexcept;
  TZMessage(const TZMessage&) = delete;
  TZMessage& operator=(const TZMessage&) = delete;

  TZMessage Clone() const;
  void Clear();

  size_t Count() const { return FCount; }
  size_t Capacity() const { return FCapacity; }
  bool Empty() const { return FCount == 0; }
  // The frame at wire position i (0 = first on the wire).
  const TZFrame& Frame(size_t i) const { return FItems[FCount - 1 - i]; }

  void Push(TZFrame&& frame);
  void PushEmptyFrame() { Push(TZFrame()); }
  void PushMemory(const void* data, std::ptrdiff_t size) { Push(TZFrame(data, size)); }
  // A copy of a non-empty array; an empty one is a caller's mistake.
  void PushBytes(const TBytes& bytes);
  void PushString(std::string_view text) { Push(TZFrame(text)); }
  void PushInteger(int32_t v) { PushMemory(&v, 4); }
  void PushSingle(float v) { PushMemory(&v, 4); }
  void PushDouble(double v) { PushMemory(&v, 8); }
  void PushEnum(uint64_t ordinal, size_t size);
  // The record's encoding as one frame; an empty encoding is a caller's mistake.
  template <class R>
  void PushProtocolBuffer(const R& record) {
    TBytes b = Encode(record);
    PushBytes(b);
  }

  std::optional<TZFrame> Pop();
  std::string PopString();
  TBytes PopBytes();
  int32_t PopInteger();
  float PopSingle();
  double PopDouble();
  uint64_t PopEnum(size_t size);
  template <class R>
  bool PopProtocolBuffer(R& record) {
    if (FCount == 0) return false;
    TZFrame f = TakeFront();
    Decode(f.GetData(), f.GetSize(), record);
    return true;
  }

  const TZFrame* Peek() const { return FCount ? &FItems[FCount - 1] : nullptr; }
  std::string PeekString() const;
  TBytes PeekBytes() const;
  int32_t PeekInteger() const;
  float PeekSingle() const;
  double PeekDouble() const;
  uint64_t PeekEnum(size_t size) const;
  template <class R>
  bool PeekProtocolBuffer(R& record) const {
    const TZFrame* f = Peek();
    if (!f) return false;
    Decode(f->GetData(), f->GetSize(), record);
    return true;
  }

  // Iteration from the first frame to the last; Push and Pop reset it.
  const TZFrame* First();
  const TZFrame* Next();

  // Pops the routing identity; a following empty delimiter is dropped too.
  std::optional<TZFrame> Unwrap();

  // Sends and consumes the message in every case.
  bool Send(TZSocket& socket);
  // Sends without waiting on the high-water mark when `dontWait`. WouldBlock leaves the
  // message whole (libzmq refuses only at a message's first part); Sent and Failed
  // consume it.
  TZSendResult TrySend(TZSocket& socket, bool dontWait);
  // Receives one whole message into this (empty) message; false on a failed receive or
  // a bad checksum, leaving the message empty.
  bool Receive(TZSocket& socket);
  // Receives one whole message without waiting for its first part when `dontWait`:
  // WouldBlock when none is there. Failed covers a failed receive and a bad checksum; the
  // message is empty unless Received. With `maxFrames` (0: no limit) a message of more
  // frames is read to its end without being kept: TooManyFrames.
  TZRecvResult TryReceive(TZSocket& socket, bool dontWait, size_t maxFrames = 0);

  // The checksum over the frames a socket of that type covers.
  uint32_t Checksum(TZSocketType type) const;
  // The first of `frames` frames the checksum covers: on a router, the frame after the
  // routing identity, which the peer never sent.
  static size_t FirstChecksummedFrame(TZSocketType type, size_t frames) {
    return type == TZSocketType::Router && frames > 1 ? 1 : 0;
  }

 private:
  TZFrame TakeFront();
  void Grow(size_t minCapacity);
  TZFrame* InlineItems() { return reinterpret_cast<TZFrame*>(FInline); }

  alignas(TZFrame) unsigned char FInline[InlineFrames * sizeof(TZFrame)];
  TZFrame* FItems = InlineItems();
  size_t FCount = 0;
  size_t FCapacity = InlineFrames;
  std::ptrdiff_t FCursor = -1;
};

}  // namespace cloudlog

#pragma GCC visibility pop
