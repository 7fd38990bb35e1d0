#pragma once
// The object dump: one compact JSON object per object with "@Class" first, then its fields
// of at least the given visibility and its readable published properties, every value as
// a JSON string. An object seen before anywhere in the dump is written as
// "(Class @ 16-HEX-DIGIT-ADDRESS)"; object members below the nesting depth are dumped
// inline, at the depth they are left out. The walk goes down one call per level, so the
// depth is bounded by MaxObjectDumpNesting whatever the caller asks for (a long chain of
// objects cannot exhaust the stack). Reads the objects only; any thread that may read them.
// Ownership: the objects are borrowed, the text returned is the caller's. Failure: a member
// whose getter raises is left out and the dump goes on.
#include <string>

#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {
class TObject;
}

namespace cloudlog {

inline constexpr int MaxObjectDumpNesting = 128;

std::string ObjectToJson(const rtl::TObject* AObject, rtl::TMemberVisibility AMinFieldVisibility, int AMaxNesting);

}  // namespace cloudlog

#pragma GCC visibility pop
