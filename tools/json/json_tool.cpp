#include "json_tool.h"

#include <cstdint>
#include <exception>
#include <istream>
#include <ostream>
#include <string>

#include "korvane/json/json_error.h"
#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"

namespace jsontool {

namespace {

using xjson::XJSONReader;
using xjson::XJSONWriter;

// Runs `body`; a fault becomes the one error line and exit code 1.
template <class Body>
int Guarded(std::ostream& err, Body body) {
  try {
    body();
    return 0;
  } catch (const xjson::Exception& e) {
    err << e.ClassName() << ": " << e.what() << '\n';
  } catch (const std::exception& e) {
    err << "Exception: " << e.what() << '\n';
  }
  return 1;
}

// Takes the place of the writer for check: every token is read exactly as echo reads it, so
// both meet the same faults, and nothing is kept.
struct Discard {
  void WriteBeginObject() {}
  void WriteEndObject() {}
  void WriteBeginArray() {}
  void WriteEndArray() {}
  void WriteName(const std::string&) {}
  void WriteBoolean(bool) {}
  void WriteNull() {}
  void WriteString(const std::string&) {}
  void WriteInteger(std::int64_t) {}
  void WriteDouble(double) {}
  void Close() {}
};

// Reads the document token by token, resolving every escape and converting every number,
// and hands each token to `w`.
template <class Sink>
void Copy(XJSONReader& r, Sink& w) {
  for (;;) {
    switch (r.Peek()) {
      case xjson::jstoBeginObject:
        r.ReadBeginObject();
        w.WriteBeginObject();
        break;
      case xjson::jstoEndObject:
        r.ReadEndObject();
        w.WriteEndObject();
        break;
      case xjson::jstoBeginArray:
        r.ReadBeginArray();
        w.WriteBeginArray();
        break;
      case xjson::jstoEndArray:
        r.ReadEndArray();
        w.WriteEndArray();
        break;
      case xjson::jstoName:
        w.WriteName(r.ReadName());
        break;
      case xjson::jstoBoolean:
        w.WriteBoolean(r.ReadBoolean());
        break;
      case xjson::jstoNull:
        r.ReadNull();
        w.WriteNull();
        break;
      case xjson::jstoText:
        w.WriteString(r.ReadString());
        break;
      case xjson::jstoNumber:
        // Integers keep every digit; other numbers take the writer's general form.
        if (r.PeekedState() == xjson::jstInt64)
          w.WriteInteger(r.ReadInt64());
        else
          w.WriteDouble(r.ReadDouble());
        break;
      case xjson::jstoEOF:
        w.Close();
        return;
    }
  }
}

}  // namespace

int Check(std::istream& in, std::ostream& err) {
  return Guarded(err, [&] {
    XJSONReader r(in);
    Discard sink;
    Copy(r, sink);
  });
}

int Echo(std::istream& in, std::ostream& out, std::ostream& err, int indent) {
  std::string text;
  const int rc = Guarded(err, [&] {
    std::string buffer;
    {
      XJSONReader r(in);
      XJSONWriter w(buffer);
      w.SetIndentLength(indent);
      Copy(r, w);
    }  // the writer hands its text over here
    text = std::move(buffer);
  });
  if (rc == 0) out << text << '\n';
  return rc;
}

}  // namespace jsontool
