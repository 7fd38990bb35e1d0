#include "cloudlog/record_view.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "cloudlog/zlib_codec.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"
#include "rtl/utf.h"

namespace cloudlog {

namespace {

using json = nlohmann::ordered_json;

constexpr size_t PreviewBytes = 32;

std::string Text(const TBytes& b) { return rtl::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }

std::string Hex(const TBytes& b, size_t max) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size() && i < max; ++i) {
    if (i) s += ' ';
    s += Digits[b[i] >> 4];
    s += Digits[b[i] & 15];
  }
  if (b.size() > max) s += " ...";
  return s;
}

std::string Base64(const TBytes& b) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += Alphabet[(v >> k) & 63];
  }
  if (i + 1 == b.size()) {
    uint32_t v = b[i] << 16;
    out += Alphabet[(v >> 18) & 63];
    out += Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
    out += Alphabet[(v >> 18) & 63];
    out += Alphabet[(v >> 12) & 63];
    out += Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<std::string> Lines(const TBytes& b) {
  rtl::TStringList list;
  list.SetCommaText(Text(b));
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

std::string Inflated(const TBytes& b) { return Text(ZDecompress(b)); }

// The data as JSON; throws on data that does not decode.
json DataJson(const TLogMessageProtocol& r) {
  switch (r.DataFormat) {
    case LOG_FORMAT_NONE:
    case LOG_FORMAT_CONNECTED:
      return r.Data.empty() ? json() : json(Base64(r.Data));
    case LOG_FORMAT_TSTRINGS:
      return json(Lines(r.Data));
    case LOG_FORMAT_MEMORY:
      return json(Base64(r.Data));
    case LOG_FORMAT_OBJECT: {
      if (r.Data.empty()) return json();
      std::string text = Inflated(r.Data);
      json parsed = json::parse(text, nullptr, false);
      return parsed.is_discarded() ? json(text) : parsed;
    }
    case LOG_FORMAT_ALIVE:
    case LOG_FORMAT_REQINIT:
      return json(Text(r.Data));
    case LOG_FORMAT_QE5:
      return json(Inflated(r.Data));
    case LOG_FORMAT_LIVE_WATCHES: {
      TLogLiveWatchesProtocol p;
      Decode(r.Data, p);
      json o = json::object();
      for (const auto& w : p.Watches) o[rtl::SanitizeUtf8(w.Name)] = rtl::SanitizeUtf8(w.Value);
      return o;
    }
    case LOG_FORMAT_MEMORY_USAGE: {
      TLogMemoryUsageProtocol p;
      Decode(r.Data, p);
      json entries = json::array();
      for (const auto& e : p.Entries) {
        json instances = json::array();
        for (const auto& i : e.Instances) instances.push_back(rtl::SanitizeUtf8(i.Caption));
        entries.push_back({{"className", rtl::SanitizeUtf8(e.ClassName)},
                           {"classHandle", e.ClassHandle},
                           {"instanceCount", e.InstanceCount},
                           {"instances", instances}});
      }
      return {{"entries", entries}, {"allocatedBytes", p.AllocatedBytes}};
    }
    default:
      return r.Data.empty() ? json() : json(Base64(r.Data));
  }
}

// The data as text for the line form; throws on data that does not decode.
std::string DataText(const TLogMessageProtocol& r) {
  switch (r.DataFormat) {
    case LOG_FORMAT_TSTRINGS: {
      std::string s;
      for (const auto& l : Lines(r.Data)) s += (s.empty() ? "" : " | ") + l;
      return s;
    }
    case LOG_FORMAT_MEMORY:
      return std::to_string(r.Data.size()) + " bytes" + (r.Data.empty() ? "" : ": " + Hex(r.Data, PreviewBytes));
    case LOG_FORMAT_OBJECT:
      return r.Data.empty() ? std::string() : Inflated(r.Data);
    case LOG_FORMAT_ALIVE:
    case LOG_FORMAT_REQINIT:
      return Text(r.Data);
    case LOG_FORMAT_QE5:
      return Inflated(r.Data);
    case LOG_FORMAT_LIVE_WATCHES: {
      TLogLiveWatchesProtocol p;
      Decode(r.Data, p);
      std::string s;
      for (const auto& w : p.Watches)
        s += (s.empty() ? "" : ", ") + rtl::SanitizeUtf8(w.Name) + "=" + rtl::SanitizeUtf8(w.Value);
      return s;
    }
    case LOG_FORMAT_MEMORY_USAGE: {
      TLogMemoryUsageProtocol p;
      Decode(r.Data, p);
      std::string s;
      for (const auto& e : p.Entries)
        s += rtl::SanitizeUtf8(e.ClassName) + " x" + std::to_string(e.InstanceCount) + ", ";
      return s + "allocated " + std::to_string(p.AllocatedBytes) + " bytes";
    }
    default:
      return r.Data.empty() ? std::string() : std::to_string(r.Data.size()) + " bytes: " + Hex(r.Data, PreviewBytes);
  }
}

}  // namespace

std::string LevelName(int32_t level) {
  switch (level) {
    case 0: return "Info";
    case 1: return "FYI";
    case 2: return "Warning";
    case 3: return "Error";
    case LOG_LEVEL_ENTER_METHOD: return "Enter";
    case LOG_LEVEL_EXIT_METHOD: return "Exit";
    default: return "Level" + std::to_string(level);
  }
}

std::string TimeStampText(double t) {
  // Years 1..9999.
  if (std::isfinite(t) && t > -693593.0 && t < 2958466.0) {
    try {
      return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", rtl::TDateTime(t));
    } catch (const std::exception&) {
    }
  }
  return json(t).dump();
}

std::string RecordLine(const TLogMessageProtocol& r, const std::string& service) {
  std::string line = TimeStampText(r.TimeStamp) + " " + LevelName(r.Level) + " " + rtl::SanitizeUtf8(service) + " " +
                     (r.LogClass.empty() ? std::string("-") : rtl::SanitizeUtf8(r.LogClass)) + ": " +
                     rtl::SanitizeUtf8(r.MessageText);
  std::string data;
  try {
    data = DataText(r);
  } catch (const std::exception& e) {
    data = std::string("<undecodable data: ") + e.what() + ">";
  }
  if (!data.empty()) line += (r.MessageText.empty() ? "" : " ") + std::string("[") + data + "]";
  // One record, one line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

std::string RecordJson(const TLogMessageProtocol& r, const std::string& service, const std::string& routingIdHex) {
  json data;
  try {
    data = DataJson(r);
  } catch (const std::exception& e) {
    data = std::string("<undecodable data: ") + e.what() + ">";
  }
  json o = {{"service", service},
            {"level", r.Level},
            {"text", r.MessageText},
            {"logClass", r.LogClass},
            {"dataFormat", r.DataFormat},
            {"data", std::move(data)},
            {"clientId", r.ClientID},
            {"processId", r.ProcessId},
            {"appName", r.AppName},
            {"timeStamp", r.TimeStamp},
            {"routingId", routingIdHex}};
  return o.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace cloudlog
