/*
 * Turns a log record into one compact JSON line and reads such a line back. RecordJsonLine fills a
 * JSON object field by field, using IsoUtcTime for the time and PutData for the attached data,
 * which DecodeDetails interprets first. ReadRecordJsonLine takes the members out through Text and
 * Number, which fall back to empty or zero, and rebuilds attached data for two formats only. Time
 * stamps are local day counts while the lines carry UTC, so both time functions depend on the time
 * zone of the running process.
 */
#include "record_json_lines.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/utf.h"
#include "record_details.h"

namespace vrid {

namespace {

using nlohmann::json;

// Day 0 lies outside the range, so a time stamp left at zero yields no date and RecordJsonLine
// writes it as a number.
constexpr double FirstDay = 1.0;            // 1899-12-31
// Exclusive, so that the local year keeps to four digits.
constexpr double LastDay = 2958466.0;       // 10000-01-01

std::string Utf8(std::string_view s) { return rtl::SanitizeUtf8(s); }

// The tree back to JSON: depth is bounded by the tree (MaxTreeDepth).
json TreeJson(const TTreeNode& n) {
  switch (n.Type) {
    case TTreeNode::TType::Null: return nullptr;
    case TTreeNode::TType::Bool: return n.Value == "true";
    case TTreeNode::TType::Number: {
      // Parsed without exceptions; a text that is not valid JSON goes out as a string instead of
      // being lost.
      json number = json::parse(n.Value, nullptr, false);
      return number.is_discarded() ? json(n.Value) : number;
    }
    case TTreeNode::TType::String: return Utf8(n.Value);
    case TTreeNode::TType::Array: {
      json a = json::array();
      for (const TTreeNode& c : n.Children) a.push_back(TreeJson(c));
      return a;
    }
    case TTreeNode::TType::Object: {
      json o = json::object();
      for (const TTreeNode& c : n.Children)
        if (!o.contains(Utf8(c.Name))) o[Utf8(c.Name)] = TreeJson(c);  // the first of a repeated name
      return o;
    }
  }
  return nullptr;
}

std::string Hex(const cloudlog::TBytes& b) {
  std::string out;
  rtl::AppendHexBytes(out, b, rtl::THexCase::Lower);
  return out;
}

// Empty data writes no member at all, which ReadRecordJsonLine takes as a record without data.
void PutData(json& j, const cloudlog::TLogMessageProtocol& r) {
  if (r.Data.empty()) return;
  const TDetails d = DecodeDetails(r);
  switch (d.Kind) {
    case TDetails::TKind::Text: j["data"] = Utf8(d.Text); return;
    case TDetails::TKind::Lines: {
      json lines = json::array();
      for (const std::string& line : d.Lines) lines.push_back(Utf8(line));
      j["data"] = std::move(lines);
      return;
    }
    case TDetails::TKind::Tree:
      if (d.Tree) j["data"] = TreeJson(*d.Tree);
      return;
    case TDetails::TKind::Facts: {
      json facts = json::object();
      for (const auto& [key, value] : d.Pairs) facts[Utf8(key)] = Utf8(value);
      j["data"] = std::move(facts);
      return;
    }
    // An array of name and value objects, unlike the single object used for facts, keeps the order
    // and any repeated names.
    case TDetails::TKind::Watches: {
      json watches = json::array();
      for (const auto& [name, value] : d.Pairs) watches.push_back({{"name", Utf8(name)}, {"value", Utf8(value)}});
      j["data"] = std::move(watches);
      return;
    }
    case TDetails::TKind::MemoryUsage: {
      json classes = json::array();
      for (const TMemoryClass& c : d.Classes) {
        json captions = json::array();
        for (const std::string& caption : c.Captions) captions.push_back(Utf8(caption));
        classes.push_back({{"class", Utf8(c.ClassName)}, {"handle", c.ClassHandle}, {"instances", c.InstanceCount},
                           {"captions", std::move(captions)}});
      }
      j["data"] = {{"allocatedBytes", d.AllocatedBytes}, {"classes", std::move(classes)}};
      return;
    }
    case TDetails::TKind::Error:
      j["dataError"] = Utf8(d.Text);
      j["dataHex"] = Hex(r.Data);
      return;
    default: j["dataHex"] = Hex(r.Data); return;
  }
}

std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives 0, not the nearest bound, when the member is absent, not an integer or outside low to
// high: a "format" of 1001 becomes 0, and so does 2.0, which is parsed as a floating-point number.
template <typename T>
T Number(const json& j, const char* key, T low, T high) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return T{};
  const int64_t v = it->get<int64_t>();
  return v < static_cast<int64_t>(low) || v > static_cast<int64_t>(high) ? T{} : static_cast<T>(v);
}

// Tries the names of levels 0 to 5 first, then a leading decimal number, so "7" gives 7; a text
// with neither gives 0.
int32_t LevelFromName(const std::string& name) {
  for (int32_t level = 0; level <= 5; ++level)
    if (cloudlog::LevelName(level) == name) return level;
  int32_t level = 0;
  return std::sscanf(name.c_str(), "%d", &level) == 1 ? level : 0;
}

}  // namespace

std::string IsoUtcTime(double timeStamp) {
  // A negated range test, because comparisons with NaN are false: a NaN is refused here as well
  // and never reaches llround.
  if (!(timeStamp >= FirstDay && timeStamp < LastDay)) return {};
  // Rounding to whole milliseconds comes before the split into seconds, so 59.9996 s carries into
  // the next minute instead of giving 1000 ms.
  const int64_t localMs = std::llround((timeStamp - rtl::kUnixEpochDays) * 86400000.0);
  // Rounds down before 1970 too: -1 ms gives second (-1 - 999) / 1000 = -1 and then 999 ms, where
  // plain division would leave -1 ms.
  const int64_t localS = localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000;
  const int ms = static_cast<int>(localMs - localS * 1000);
  // The local wall time's fields, read back as local time by mktime: the UTC instant.
  const time_t asIfUtc = static_cast<time_t>(localS);
  std::tm fields{};
  if (!gmtime_r(&asIfUtc, &fields)) return {};
  // Lets mktime decide from the zone's rules whether summer time applied at that date.
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  std::tm out{};
  if (!gmtime_r(&utc, &out)) return {};
  char text[96];  // room for any int the format could be given, so nothing is ever cut
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", out.tm_year + 1900, out.tm_mon + 1,
                out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec, ms);
  return text;
}

bool ParseIsoUtcTime(std::string_view text, double& timeStamp) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, used = 0;
  // A bounded, null-terminated copy for sscanf, as a view need not end in a zero byte.
  const std::string t(text.substr(0, 40));
  // %n stores where the seconds ended and does not count towards the six conversions.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) return false;
  size_t at = static_cast<size_t>(used);
  if (at < t.size() && t[at] == '.') {
    // Digits weigh 100, 10, 1 and then 0: ".5" gives 500 ms, and digits past the third add
    // nothing.
    int scale = 100;
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, scale /= 10) ms += (t[at] - '0') * scale;
  }
  if (at + 1 != t.size() || t[at] != 'Z') return false;
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  std::tm utcFields{};
  utcFields.tm_year = y - 1900;
  utcFields.tm_mon = mo - 1;
  utcFields.tm_mday = d;
  utcFields.tm_hour = h;
  utcFields.tm_min = mi;
  utcFields.tm_sec = s;
  const time_t utc = timegm(&utcFields);
  std::tm local{};
  if (!localtime_r(&utc, &local)) return false;
  // Reading the local fields as if they were UTC gives seconds of local wall time, which is what
  // TimeStamp counts.
  const time_t localAsUtc = timegm(&local);
  timeStamp = rtl::kUnixEpochDays + (static_cast<double>(localAsUtc) + ms / 1000.0) / 86400.0;
  return true;
}

std::string RecordJsonLine(const cloudlog::TLogMessageProtocol& r, const std::string& service,
                           const std::string& host) {
  json j = json::object();
  const std::string time = IsoUtcTime(r.TimeStamp);
  if (time.empty()) j["time"] = r.TimeStamp;  // no date: the number as it came
  else j["time"] = time;
  // A negative format marks a system record, whatever its Level says.
  j["level"] = r.DataFormat < 0 ? std::string("System") : cloudlog::LevelName(r.Level);
  j["host"] = Utf8(host);
  j["program"] = Utf8(r.AppName);
  j["service"] = Utf8(service);
  j["class"] = Utf8(r.LogClass);
  j["text"] = Utf8(r.MessageText);
  j["format"] = r.DataFormat;
  j["processId"] = r.ProcessId;
  if (!r.SourceFile.empty()) {
    j["sourceFile"] = Utf8(r.SourceFile);
    j["sourceLine"] = r.SourceLine;
  }
  if (!r.ThreadName.empty()) j["thread"] = Utf8(r.ThreadName);
  PutData(j, r);
  // Indent -1 keeps the object on one line; line breaks inside strings are escaped.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ReadRecordJsonLine(std::string_view line, logstore::TReceivedRecord& out, std::string& error) {
  out = {};
  if (line.size() > MaxLineBytes) {
    error = "line longer than " + std::to_string(MaxLineBytes) + " bytes";
    return false;
  }
  const json j = json::parse(line.begin(), line.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "not a JSON object";
    return false;
  }
  cloudlog::TLogMessageProtocol& m = out.Record;
  const auto time = j.find("time");
  if (time != j.end() && time->is_string()) ParseIsoUtcTime(time->get<std::string>(), m.TimeStamp);
  else if (time != j.end() && time->is_number()) m.TimeStamp = time->get<double>();
  m.DataFormat = Number<int32_t>(j, "format", -1000, 1000);
  const std::string level = Text(j, "level");
  // The line does not carry a system record's own level, so it comes back as 3; the negative
  // "format" makes it a system record again.
  m.Level = level == "System" ? 3 : LevelFromName(level);
  out.Host = Text(j, "host");
  m.AppName = Text(j, "program");
  out.Service = Text(j, "service");
  m.LogClass = Text(j, "class");
  m.MessageText = Text(j, "text");
  m.ProcessId = Number<uint32_t>(j, "processId", 0, UINT32_MAX);
  m.SourceFile = Text(j, "sourceFile");
  m.SourceLine = Number<uint32_t>(j, "sourceLine", 0, UINT32_MAX);
  m.ThreadName = Text(j, "thread");
  const auto data = j.find("data");
  if (data == j.end()) return true;
  // Data is packed again as its format needs: comma text for string lists, dropping items that are
  // not strings, and compressed JSON for object dumps. Any other pairing of format and data leaves
  // Data empty and still counts as success.
  if (m.DataFormat == cloudlog::LOG_FORMAT_TSTRINGS && data->is_array()) {
    rtl::TStringList lines;
    for (const json& item : *data)
      if (item.is_string()) lines.Add(item.get<std::string>());
    const std::string text = lines.CommaText();
    m.Data.assign(text.begin(), text.end());
  } else if (m.DataFormat == cloudlog::LOG_FORMAT_OBJECT && data->is_object()) {
    m.Data = cloudlog::ZCompress(data->dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return true;
}

}  // namespace vrid
