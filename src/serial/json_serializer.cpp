/*
 * Turns objects into JSON text and back, with a writer or reader made for each call from the
 * current options and level. The options pointer is never null: it refers to the caller's options,
 * which are not owned, or to the default set in own_.
 */
#include "korvane/serial/json_serializer.h"

#include "serial_reader.h"
#include "serial_writer.h"
#include "korvane/serial/serializer_options.h"

namespace serial {

namespace {

std::string dump(const TJson& j, int indent) {
  // Invalid UTF-8 in a property becomes U+FFFD rather than failing the whole run.
  return j.dump(indent, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

TJsonSerializer::TJsonSerializer(rtl::TMemberVisibility level, bool enumNames)
    : level_(level), enumNames_(enumNames), own_(std::make_unique<tSerializeroptions>()),
      options_(own_.get()) {}

TJsonSerializer::~TJsonSerializer() = default;

void TJsonSerializer::SetOptions(tSerializeroptions* options) {
  options_ = options ? options : own_.get();
}

std::string TJsonSerializer::Serialize(const rtl::TObject* obj) {
  TSerialWriter w(*options_, level_, enumNames_);
  return dump(w.Write(obj), -1);
}

std::string TJsonSerializer::SerializeIndented(const rtl::TObject* obj) {
  TSerialWriter w(*options_, level_, enumNames_);
  TJson j = w.Write(obj);
  // Keeps the compact text for the caller, while the indented one is returned.
  options_->fJS = dump(j, -1);
  return dump(j, 2);
}

void TJsonSerializer::Populate(std::string_view json, rtl::TObject* obj) {
  if (!obj) throw ESerialError("No object to read the JSON text into");
  TJson j;
  // The parser's own exception type stops here, so callers get ESerialError for bad syntax just as
  // for values that do not fit.
  try {
    j = TJson::parse(json.begin(), json.end());
  } catch (const TJson::exception& e) {
    std::string msg = std::string("Invalid JSON: ") + e.what();
    if (options_->fLogErrors) options_->d("***ERROR*** " + msg);
    throw ESerialError(msg);
  }
  TSerialReader r(*options_, level_);
  r.Read(j, obj);
}

}  // namespace serial
