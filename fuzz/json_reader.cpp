// Arbitrary bytes through the streaming reader: every run must end in a value or in one of
// the reader's own exceptions (xjson::Exception and its conversion error), never a crash,
// a hang, a leak or another exception. One mode also holds SkipValue's block scan to the
// token-by-token way: the same end position, or the same first fault at the same place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvane/json/json_error.h"
#include "korvane/json/json_reader.h"
#include "json/json_token_walk.h"

namespace {

using namespace xjson;

// Reads token by token; `pick` varies how numbers, text and names are consumed.
void Walk(XJSONReader& r, std::uint8_t pick) {
  for (unsigned step = 0;; ++step) {
    const unsigned k = (pick + step) % 4;
    switch (r.Peek()) {
      case jstoBeginObject: r.ReadBeginObject(); break;
      case jstoEndObject: r.ReadEndObject(); break;
      case jstoBeginArray: r.ReadBeginArray(); break;
      case jstoEndArray: r.ReadEndArray(); break;
      case jstoName:
        if (k == 0) r.PeekName();
        if (k == 1) {
          r.SkipValue();
        } else {
          r.ReadName();
        }
        break;
      case jstoBoolean: r.ReadBoolean(); break;
      case jstoNull: r.ReadNull(); break;
      case jstoText:
      case jstoNumber:
        switch (k) {
          case 0: r.ReadString(); break;
          case 1: r.ReadDouble(); break;
          case 2: r.ReadInt64(); break;
          default: r.ReadInteger(); break;
        }
        break;
      case jstoEOF:
        return;
    }
    if (k == 3 && r.HasNext()) r.SkipValue();
  }
}

// How skipping the root, then peeking, ends: the position and the fault if any.
std::string SkipOutcome(std::string_view text, bool blocks) {
  XJSONReader r(text);
  std::string out;
  try {
    if (blocks)
      r.SkipValue();
    else
      SkipTokenByToken(r);
    out = std::to_string(r.Position()) + " " + std::to_string(r.Peek());
  } catch (const xjson::Exception& e) {
    out = e.ClassName() + ": " + e.Message();
  }
  return out + " @" + std::to_string(r.Position());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if ((mode & 3) == 3) {
      if (SkipOutcome(text, true) != SkipOutcome(text, false)) std::abort();
      return 0;
    }
    XJSONReader r(text);
    if (mode & 1) {
      r.SkipValue();
      r.Peek();
    } else {
      Walk(r, static_cast<std::uint8_t>(mode >> 1));
    }
  } catch (const xjson::Exception&) {
    // one of the reader's faults: the expected outcome for bad text
  }
  return 0;
}
