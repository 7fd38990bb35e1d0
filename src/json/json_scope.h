#pragma once
// Scope stack entries and the dotted-path step shared by the streaming writer and reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvane/json/json_limits.h"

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

// Where closing an object cuts the dotted path `s`, or npos when the path becomes "root"
// (a path of none or one dot). Looks only at the first and the last dot, so closing an
// object costs the length of its own name, not of the whole path.
inline std::size_t ChoppedPathLength(std::string_view s) {
  const std::size_t last = s.rfind('.');
  if (last == std::string_view::npos || s.find('.') == last) return std::string_view::npos;
  return last;
}

// The path of the enclosing object, cut in place.
inline void ChopPathInPlace(std::string& s) {
  const std::size_t keep = ChoppedPathLength(s);
  if (keep == std::string_view::npos)
    s = "root";
  else
    s.resize(keep);
}

}  // namespace xjson
