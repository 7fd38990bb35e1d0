// Arbitrary text taken as annotated JSON: read, hints consumed (with a converter that
// turns values into objects and one that throws), hints written back and read again, the
// value rendered. Only the documented errors may come out; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "korvane/json/annotation.h"

namespace {

class TWrap : public xjson::tAJC {
 public:
  void init() override { setname("wrap"); }
  xjson::TJSONValue Convert(const xjson::TJSONValue& jv) override { return {{"was", jv}}; }
};

class TRefuse : public xjson::tAJC {
 public:
  void init() override { setname("refuse"); }
  xjson::TJSONValue Convert(const xjson::TJSONValue&) override { throw std::runtime_error("refused"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto wrap = xjson::tAJC::New<TWrap>();
  static auto refuse = xjson::tAJC::New<TRefuse>();

  const std::string text(reinterpret_cast<const char*>(data), size);
  xjson::tAJO ajo;  // entries stay for an object's life: one per input
  xjson::TAJInfo* info = ajo.joInfo(text);
  if (!info) return 0;
  const bool noinfo = size > 0 && (data[0] & 1);
  try {
    ajo.parse(info->jv, noinfo);
  } catch (const std::exception&) {  // conversion, list range and the converter's own
  }
  info->prepare();
  try {
    ajo.parse(info->jv, false);
  } catch (const std::exception&) {
  }
  (void)info->jvString();
  (void)ajo.ArraytoList(text, "id");
  return 0;
}
