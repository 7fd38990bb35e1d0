#pragma once
// Scope stack entries shared by the streaming writer and reader.
#include <cstdint>

namespace xjson {

enum XJSONScope : std::uint8_t {
  jscEmptyDocument,
  jscEmptyArray,
  jscEmptyObject,
  jscNonEmptyDocument,
  jscNonEmptyArray,
  jscNonEmptyObject,
  jscDanglingName,
};

// Entry 0 is the document, so at most 255 containers can be open.
inline constexpr int kMaxScopes = 256;

}  // namespace xjson
