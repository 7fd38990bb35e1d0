#pragma once
// The exception of the frame and socket layer.
// Ownership: a plain exception value. Threading: none. Failure: it is the failure:
// raised by the frame, socket and certificate calls, with a fixed English message.
#include <stdexcept>

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

class EZMQError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* SUnexpectedFrame = "Unexpected frame in ZMQ message.";
inline constexpr const char* SErrorCreatingSocket = "Error creating ZMQ socket.";

}  // namespace cloudlog

#pragma GCC visibility pop
