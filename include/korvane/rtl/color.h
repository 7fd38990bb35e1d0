#pragma once
// TAlphaColor: a colour as 0xAARRGGBB; an integer-kind type with its own type name, which the
// persistence engine writes as "#RRGGBB".
//
// Threading: a value type; no state. Failure: nothing here fails.
#include <cstdint>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

struct TAlphaColor {
  uint32_t value = 0;
  constexpr bool operator==(const TAlphaColor&) const = default;
};

}  // namespace rtl

#pragma GCC visibility pop
