#pragma once
// TSet<E>: a set of the values of an enumeration with at most 64 values, held as a bit mask
// (bit i for the value of ordinal i), which is its ordinal form in the type information.
//
// Threading: a value type. Failure: nothing throws; an enumeration of more than 64 values does
// not compile.
#include <cstdint>
#include <initializer_list>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  static constexpr TSet FromMask(uint64_t mask) {
    TSet s;
    s.mask_ = mask;
    return s;
  }
  constexpr void Include(E v) { mask_ |= Bit(v); }
  constexpr void Exclude(E v) { mask_ &= ~Bit(v); }
  constexpr bool Contains(E v) const { return (mask_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return mask_ == 0; }
  constexpr uint64_t Mask() const { return mask_; }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint64_t Bit(E v) { return uint64_t{1} << static_cast<unsigned>(v); }
  uint64_t mask_ = 0;
};

}  // namespace rtl

#pragma GCC visibility pop
