#pragma once
// The reference way to skip one value: token by token through the reader's public calls,
// containers opened and closed by hand, a scalar or a name skipped alone (SkipValue with no
// container to enter). SkipValue's block scan must end where this ends and fail where this
// fails; the tests and the reader's fuzz target check it against this.
//
// Header-only, no state. Raises whatever the reader raises; depth is the reader's own bound.
#include "korvane/json/json_reader.h"

namespace xjson {

inline void SkipTokenByToken(XJSONReader& r) {
  int depth = 0;
  do {
    switch (r.Peek()) {
      case jstoBeginObject: r.ReadBeginObject(); ++depth; break;
      case jstoBeginArray: r.ReadBeginArray(); ++depth; break;
      case jstoEndObject: r.ReadEndObject(); --depth; break;
      case jstoEndArray: r.ReadEndArray(); --depth; break;
      case jstoEOF: return;
      default: r.SkipValue(); break;
    }
  } while (depth > 0);
}

}  // namespace xjson
