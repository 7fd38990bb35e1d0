// Random token sequences through the writer, then back through the reader: whatever the
// writer accepts and closes must read back token for token (text as UTF-8 with invalid bytes
// made U+FFFD, integers exactly, doubles to the writer's 15 digits). Refused sequences end in
// the writer's exceptions, and the partial text they leave must not upset the reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/json/json_error.h"
#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/utf.h"

namespace {

using namespace xjson;

// The order gives each op its number, and kOps, being last, is their count: the main loop takes an
// input byte modulo kOps, so 13 % 10 = 3 picks EndArr. A new op goes before kOps and needs a case
// in both switches.
enum Op : std::uint8_t { BeginObj, EndObj, BeginArr, EndArr, Name, Str, Bool, Null, Int, Dbl, kOps };

// One step the writer accepted. Name and Str use text, Int uses i, Bool keeps 0 or 1 in i, Dbl
// uses d; the other ops carry no value.
struct Token {
  Op op;
  std::string text;
  std::int64_t i = 0;
  double d = 0;
};

// A cursor over the fuzzer's bytes, which it does not own. Once they run out, Byte gives 0 and
// Bytes an empty string, so decoding needs no error path.
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  std::string Bytes() {
    // At most 23 bytes, cut to what is left: a length byte of 30 asks for 6, but gets 2 if only 2
    // remain.
    std::size_t len = Byte() % 24;
    if (len > n) len = n;
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
  template <class T>
  T Scalar() {
    unsigned char buf[sizeof(T)] = {};
    for (auto& b : buf) b = Byte();
    T v;
    std::memcpy(&v, buf, sizeof v);
    return v;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Doubles are compared as text because the writer rounds them, so the bits read back may differ
// from those written.
std::string DoubleText(double v) { return rtl::FloatToStr(v, rtl::InvariantFormatSettings()); }

void ReadBack(const std::string& json, const std::vector<Token>& tokens) {
  XJSONReader r(json);
  for (const Token& t : tokens) {
    switch (t.op) {
      case BeginObj: r.ReadBeginObject(); break;
      case EndObj: r.ReadEndObject(); break;
      case BeginArr: r.ReadBeginArray(); break;
      case EndArr: r.ReadEndArray(); break;
      case Name: Check(r.ReadName() == rtl::SanitizeUtf8(t.text)); break;
      case Str: Check(r.ReadString() == rtl::SanitizeUtf8(t.text)); break;
      case Bool: Check(r.ReadBoolean() == (t.i != 0)); break;
      case Null: r.ReadNull(); break;
      case Int:
        // The state is checked before ReadInt64 consumes the token, so an integer that came back
        // as another kind of number fails even if its value converts.
        Check(r.PeekedState() == jstInt64);
        Check(r.ReadInt64() == t.i);
        break;
      case Dbl: Check(DoubleText(r.ReadDouble()) == DoubleText(t.d)); break;
      case kOps: break;
    }
  }
  Check(r.Eof());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const int indent = in.Byte() % 4;
  std::vector<Token> tokens;
  std::string json;
  bool closed = false;
  try {
    XJSONWriter w(json);
    w.SetIndentLength(indent);
    // Each pass consumes at least the op byte, so the loop ends; the cap bounds the work on long
    // inputs.
    while (in.n > 0 && tokens.size() < 2000) {
      Token t{static_cast<Op>(in.Byte() % kOps), {}};
      switch (t.op) {
        case BeginObj: w.WriteBeginObject(); break;
        case EndObj: w.WriteEndObject(); break;
        case BeginArr: w.WriteBeginArray(); break;
        case EndArr: w.WriteEndArray(); break;
        case Name: t.text = in.Bytes(); w.WriteName(t.text); break;
        case Str: t.text = in.Bytes(); w.WriteString(t.text); break;
        case Bool: t.i = in.Byte() & 1; w.WriteBoolean(t.i != 0); break;
        case Null: w.WriteNull(); break;
        case Int: t.i = in.Scalar<std::int64_t>(); w.WriteInteger(t.i); break;
        case Dbl: t.d = in.Scalar<double>(); w.WriteDouble(t.d); break;
        case kOps: break;
      }
      // Reached only when the write did not throw, so tokens holds just what the writer took.
      tokens.push_back(std::move(t));
    }
    w.Close();
    closed = true;
  } catch (const xjson::Exception&) {
    // a sequence the writer refuses
  }
  if (closed) {
    // Called outside the try block: a reader exception on text the writer closed escapes and fails
    // the run.
    ReadBack(json, tokens);
  } else {
    try {
      XJSONReader r(json);
      r.SkipValue();
      r.Peek();
    } catch (const xjson::Exception&) {
    }
  }
  return 0;
}
