#pragma once
// What the serializer's writer and reader share: the JSON document type (member order
// kept) and the log line forms.
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "korvane/serial/serializer_options.h"

namespace serial {

using TJson = nlohmann::ordered_json;

// JSON has no number for NaN and the infinities: they travel as these texts.
inline TJson FloatJson(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  return v;
}
inline bool FloatFromJson(const TJson& j, double& out) {
  if (j.is_number()) {
    out = j.get<double>();
    return true;
  }
  if (!j.is_string()) return false;
  const auto& s = j.get_ref<const std::string&>();
  if (s == "NAN") out = std::nan("");
  else if (s == "INF") out = HUGE_VAL;
  else if (s == "-INF") out = -HUGE_VAL;
  else return false;
  return true;
}

// Log lines of one run, written through the options' d when they ask for them.
class TSerialLog {
 public:
  explicit TSerialLog(tSerializeroptions& o) : o_(o) {}
  void Info(const std::string& s) {
    if (o_.fLogInfo) o_.d(s);
  }
  void Info(const std::string& a, const std::string& b) {
    if (o_.fLogInfo) o_.d(a + ":  " + b);
  }
  void Error(const std::string& s) {
    if (o_.fLogErrors) o_.d("***ERROR*** " + s);
  }

 private:
  tSerializeroptions& o_;
};

}  // namespace serial
