#pragma once
// The bounds of the streaming JSON writer and reader, and the scope type their stacks hold
// (its values are the writer's and reader's own). Constants only: no ownership, no
// threading rules, nothing here fails.
#include <cstdint>

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

// Entry 0 is the document, so at most kMaxScopes - 1 arrays and objects can be open.
inline constexpr int kMaxScopes = 256;

// One entry of the writer's and reader's scope stack.
enum XJSONScope : std::uint8_t;

}  // namespace xjson

#pragma GCC visibility pop
