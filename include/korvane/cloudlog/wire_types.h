#pragma once
// The byte array that records, frames and compressed data travel in, and the error the
// record decoders raise on malformed input. Plain value types: no ownership beyond the
// vector's own, no threading rules, nothing here fails.
#include <cstdint>
#include <stdexcept>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

using TBytes = std::vector<uint8_t>;

// The serialization error of the record decoders.
class EProtocolBufferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace cloudlog

#pragma GCC visibility pop
