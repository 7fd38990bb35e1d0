#pragma once
// One part of a multi-part message: owns a libzmq message object. Move-only; a moved-from
// frame is empty (0 bytes).
//
// Ownership: the frame owns its bytes until a successful Send hands them to libzmq.
// Threading: one frame on one thread at a time. Failure: the typed readers raise EZMQError
// on a frame of the wrong size; Send and Receive answer false.
#include <zmq.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/cloudlog/wire_types.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

class TZFrame {
 public:
  TZFrame();
  // A copy of size bytes; size 0 or less gives an empty frame.
  TZFrame(const void* data, std::ptrdiff_t size);
  explicit TZFrame(const TBytes& bytes);
  explicit TZFrame(std::string_view text);
  TZFrame(TZFrame&& other) noexcept;
  TZFrame& operator=(TZFrame&& other) noexcept;
  TZFrame(const TZFrame&) = delete;
  TZFrame& operator=(const TZFrame&) = delete;
  ~TZFrame();

  TZFrame Clone() const;
  bool Equals(const TZFrame& other) const;

  const uint8_t* GetData() const;
  size_t GetSize() const;
  TBytes ToBytes() const;
  std::string AsString() const;
  // At most 4 bytes, zero-extended little-endian; longer raises EZMQError.
  int32_t AsInteger() const;
  float AsSingle() const;   // exactly 4 bytes
  double AsDouble() const;  // exactly 8 bytes
  std::string ToHexString() const;

  // Sends on a raw socket handle. On success the frame is left empty and true returned;
  // on failure it keeps its bytes. `flags` are libzmq send flags (ZMQ_SNDMORE, ZMQ_DONTWAIT).
  bool Send(void* socket, int flags);
  bool Send(void* socket, bool more) { return Send(socket, more ? ZMQ_SNDMORE : 0); }
  // Receives one part, replacing the contents; false on failure.
  bool Receive(void* socket, int flags = 0);

  zmq_msg_t* Msg() { return &FMsg; }

 private:
  mutable zmq_msg_t FMsg;
};

}  // namespace cloudlog

#pragma GCC visibility pop
