#pragma once
// MurmurHash2A, the incremental 32-bit MurmurHash2 variant, seed 0. It checks every
// message on the broker connection: the sender appends it over its frames, the receiver
// recomputes it over what arrived.
#include <array>
#include <cstddef>
#include <cstdint>

namespace cloudlog {

class TMurmurHash2A {
 public:
  void Add(const void* data, size_t size);
  uint32_t Finish() const;

  static uint32_t Hash(const void* data, size_t size) {
    TMurmurHash2A h;
    h.Add(data, size);
    return h.Finish();
  }

 private:
  static constexpr uint32_t M = 0x5BD1E995;
  static constexpr int R = 24;
  static void Mix(uint32_t& h, uint32_t k) {
    k *= M;
    k ^= k >> R;
    k *= M;
    h *= M;
    h ^= k;
  }
  void MixTail(const uint8_t*& p, size_t& n);

  uint32_t FHash = 0;
  uint32_t FTail = 0;
  uint32_t FCount = 0;
  uint32_t FSize = 0;
};

// The frame that carries a message's checksum: its 4 bytes, least significant first.
inline std::array<uint8_t, 4> ChecksumTrailer(uint32_t sum) {
  return {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
          static_cast<uint8_t>(sum >> 24)};
}
inline uint32_t ChecksumOfTrailer(const uint8_t* t) {
  return static_cast<uint32_t>(t[0]) | (static_cast<uint32_t>(t[1]) << 8) | (static_cast<uint32_t>(t[2]) << 16) |
         (static_cast<uint32_t>(t[3]) << 24);
}

}  // namespace cloudlog
