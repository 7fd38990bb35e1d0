// Arbitrary bytes through the streaming reader: every run must end in a value or in one of
// the reader's own exceptions (xjson::Exception and its conversion error), never a crash,
// a hang, a leak or another exception. One mode also holds SkipValue's block scan to the
// token-by-token way: the same end position, or the same first fault at the same place;
// another holds every number's value to std::from_chars, bit for bit. Half of the runs read
// the input in place, in memory of its exact size, where a read past its end is caught.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

// A reader of the text, reading it in place or a copy of it.
std::unique_ptr<XJSONReader> MakeReader(std::string_view text, bool inPlace) {
  return inPlace ? std::make_unique<XJSONReader>(text, kReadInPlace) : std::make_unique<XJSONReader>(text);
}

// Every number of the array's top level read twice: its value and its text; where
// std::from_chars takes the text, the value must be what it makes of it, bit for bit (the
// integer -0 reads as 0).
void CompareNumbers(std::string_view text, bool inPlace) {
  const auto values = MakeReader(text, inPlace);
  XJSONReader texts(text);
  values->DecimalSeparator = '.';  // the separator std::from_chars knows
  values->ReadBeginArray();
  texts.ReadBeginArray();
  while (values->HasNext()) {
    if (values->Peek() != jstoNumber) {
      values->SkipValue();
      texts.SkipValue();
      continue;
    }
    const bool integer = values->PeekedState() == jstInt64;
    double value = 0;
    try {
      value = values->ReadDouble();
    } catch (const xjson::Exception&) {
      return;  // beyond the double range: the general conversion's fault
    }
    const std::string number = texts.ReadString();
    double want = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), want);
    // Out of its range (an underflow too) the value comes from the general conversion.
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) continue;
    if (integer && want == 0) want = 0.0;
    if (std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(want)) std::abort();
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
  const bool inPlace = (mode & 0x80) != 0;
  try {
    if ((mode & 3) == 3) {
      if (SkipOutcome(text, true) != SkipOutcome(text, false)) std::abort();
      return 0;
    }
    if ((mode & 0x0F) == 0x0D) {
      CompareNumbers(text, inPlace);
      return 0;
    }
    const auto r = MakeReader(text, inPlace);
    if (mode & 1) {
      r->SkipValue();
      r->Peek();
    } else {
      Walk(*r, static_cast<std::uint8_t>(mode >> 1));
    }
  } catch (const xjson::Exception&) {
    // one of the reader's faults: the expected outcome for bad text
  }
  return 0;
}
