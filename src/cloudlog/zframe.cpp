/*
 * Owns one libzmq message and reads its bytes as text, numbers or hex. Each constructor leaves
 * FMsg initialised, so the destructor can close it in every case. Moving hands the content over
 * without copying it, while Clone makes a separate copy of the bytes. The number readers check the
 * size first and throw EZMQError when it does not fit.
 */
#include "korvane/cloudlog/zframe.h"

#include <cstring>
#include <span>

#include "korvane/cloudlog/zmq_error.h"
#include "korvane/rtl/hex.h"

namespace cloudlog {

TZFrame::TZFrame() {
  std::memset(&FMsg, 0, sizeof FMsg);
  zmq_msg_init(&FMsg);
}

TZFrame::TZFrame(const void* data, std::ptrdiff_t size) {
  std::memset(&FMsg, 0, sizeof FMsg);
  // No data is no error: a null pointer or a size of zero or less gives an empty frame.
  if (size <= 0 || data == nullptr) {
    zmq_msg_init(&FMsg);
    return;
  }
  if (zmq_msg_init_size(&FMsg, static_cast<size_t>(size)) != 0) throw std::bad_alloc();
  std::memcpy(zmq_msg_data(&FMsg), data, static_cast<size_t>(size));
}

TZFrame::TZFrame(const TBytes& bytes)
    : TZFrame(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())) {}

TZFrame::TZFrame(std::string_view text)
    : TZFrame(text.data(), static_cast<std::ptrdiff_t>(text.size())) {}

TZFrame::TZFrame(TZFrame&& other) noexcept {
  std::memset(&FMsg, 0, sizeof FMsg);
  // zmq_msg_move releases the target first, so the target must already be a valid message; the
  // source is left empty and its destructor can still close it.
  zmq_msg_init(&FMsg);
  zmq_msg_move(&FMsg, &other.FMsg);
}

TZFrame& TZFrame::operator=(TZFrame&& other) noexcept {
  if (this != &other) zmq_msg_move(&FMsg, &other.FMsg);
  return *this;
}

TZFrame::~TZFrame() { zmq_msg_close(&FMsg); }

TZFrame TZFrame::Clone() const { return TZFrame(GetData(), static_cast<std::ptrdiff_t>(GetSize())); }

bool TZFrame::Equals(const TZFrame& other) const {
  size_t n = GetSize();
  return n == other.GetSize() && (n == 0 || std::memcmp(GetData(), other.GetData(), n) == 0);
}

const uint8_t* TZFrame::GetData() const { return static_cast<const uint8_t*>(zmq_msg_data(&FMsg)); }

size_t TZFrame::GetSize() const { return zmq_msg_size(&FMsg); }

TBytes TZFrame::ToBytes() const {
  const uint8_t* p = GetData();
  return TBytes(p, p + GetSize());
}

std::string TZFrame::AsString() const {
  return std::string(reinterpret_cast<const char*>(GetData()), GetSize());
}

// Reads up to four bytes, lowest first, and fills up with zeros: 2C 01 gives 300, a single FF
// gives 255 and not -1, an empty frame gives 0.
int32_t TZFrame::AsInteger() const {
  size_t n = GetSize();
  if (n > 4) throw EZMQError(SUnexpectedFrame);
  uint32_t v = 0;
  const uint8_t* p = GetData();
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

float TZFrame::AsSingle() const {
  if (GetSize() != 4) throw EZMQError(SUnexpectedFrame);
  float f;
  std::memcpy(&f, GetData(), 4);
  return f;
}

double TZFrame::AsDouble() const {
  if (GetSize() != 8) throw EZMQError(SUnexpectedFrame);
  double d;
  std::memcpy(&d, GetData(), 8);
  return d;
}

std::string TZFrame::ToHexString() const {
  std::string s;
  rtl::AppendHexBytes(s, std::span<const uint8_t>(GetData(), GetSize()));
  return s;
}

// After success libzmq has taken the content and the frame is empty; after a failure the content
// stays, so the call can be repeated.
bool TZFrame::Send(void* socket, int flags) { return zmq_msg_send(&FMsg, socket, flags) >= 0; }

bool TZFrame::Receive(void* socket, int flags) { return zmq_msg_recv(&FMsg, socket, flags) >= 0; }

}  // namespace cloudlog
