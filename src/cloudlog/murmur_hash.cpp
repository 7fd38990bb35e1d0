/*
 * Hashes the bytes of successive Add calls as one stream, so the way data is split does not change
 * the result; up to three leftover bytes wait in FTail.
 */
#include "murmur_hash.h"

#include <cstring>

namespace cloudlog {

// Moves bytes into the tail while one is being filled or too few remain for a block.
void TMurmurHash2A::MixTail(const uint8_t*& p, size_t& n) {
  while (n > 0 && (FCount > 0 || n < 4)) {
    // With FCount at 2 the byte lands in bits 16 to 23, matching the byte order of the blocks in
    // Add.
    FTail |= static_cast<uint32_t>(*p++) << (8 * FCount);
    ++FCount;
    --n;
    if (FCount == 4) {
      Mix(FHash, FTail);
      FTail = 0;
      FCount = 0;
    }
  }
}

void TMurmurHash2A::Add(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t n = size;
  FSize += static_cast<uint32_t>(size);
  MixTail(p, n);
  uint32_t h = FHash;
  while (n >= 4) {
    uint32_t k = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    Mix(h, k);
    p += 4;
    n -= 4;
  }
  FHash = h;
  MixTail(p, n);
}

uint32_t TMurmurHash2A::Finish() const {
  uint32_t h = FHash;
  Mix(h, FTail);
  Mix(h, FSize);
  h ^= h >> 13;
  h *= M;
  h ^= h >> 15;
  return h;
}

}  // namespace cloudlog
