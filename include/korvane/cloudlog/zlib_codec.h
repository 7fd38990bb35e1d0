#pragma once
// zlib-format (RFC 1950) compression at the default level, and bounded decompression:
// data from the network never inflates past a limit, so a small bomb cannot exhaust memory.
//
// Ownership: results are fresh byte arrays. Threading: stateless, any thread. Failure:
// EZlibError on compression failure and on invalid, truncated or oversized input.
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "korvane/cloudlog/wire_types.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

inline constexpr size_t MAX_INFLATED_SIZE = 16u * 1024u * 1024u;

class EZlibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TBytes ZCompress(const void* data, size_t size);
inline TBytes ZCompress(std::string_view text) { return ZCompress(text.data(), text.size()); }
// Raises EZlibError on invalid or truncated data, or when the result would pass `limit`.
TBytes ZDecompress(const void* data, size_t size, size_t limit = MAX_INFLATED_SIZE);
inline TBytes ZDecompress(const TBytes& b, size_t limit = MAX_INFLATED_SIZE) {
  return ZDecompress(b.data(), b.size(), limit);
}

}  // namespace cloudlog

#pragma GCC visibility pop
