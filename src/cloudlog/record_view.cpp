#include "korvane/cloudlog/record_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/utf.h"

namespace cloudlog {

namespace {

using json = nlohmann::ordered_json;

constexpr size_t PreviewBytes = 32;

// Bytes pass through SanitizeUtf8 here, before the callers split, join or parse them.
std::string Text(const TBytes& b) { return rtl::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }

// Shows at most max bytes and marks a cut with dots: with max 32, a 40-byte array gives its first
// 32 bytes and then " ...".
std::string Hex(const TBytes& b, size_t max) {
  std::string s;
  rtl::AppendHexBytes(s, std::span<const uint8_t>(b).first(std::min(b.size(), max)), rtl::THexCase::Upper, " ");
  if (b.size() > max) s += " ...";
  return s;
}

// Takes three bytes at a time as a 24-bit number and cuts it into four 6-bit indexes; a rest of
// one or two bytes is padded with "=". The single byte 0x4D makes v 0x4D0000, the indexes 19 and
// 16, and so "TQ==". Empty input gives an empty string.
std::string Base64(const TBytes& b) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for arrays shorter than two bytes.
  for (; i + 2 < b.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(b[i]) << 16 | static_cast<uint32_t>(b[i + 1]) << 8 | b[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += Alphabet[(v >> k) & 63];
  }
  if (i + 1 == b.size()) {
    const uint32_t v = static_cast<uint32_t>(b[i]) << 16;
    out += Alphabet[(v >> 18) & 63];
    out += Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    const uint32_t v = static_cast<uint32_t>(b[i]) << 16 | static_cast<uint32_t>(b[i + 1]) << 8;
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

// Copying, dumping and comparing a parsed document go down its levels recursively, so a
// document from outside is only taken up to this depth (a 220-byte zlib stream inflates
// to 100,000 nested arrays).
constexpr int MaxDataJsonDepth = 256;

// A type of its own, so that DataJson can catch excess depth alone and still show the text, while
// other errors go on to RecordJson.
class EDataTooDeep : public std::runtime_error {
 public:
  EDataTooDeep() : std::runtime_error("JSON nested deeper than " + std::to_string(MaxDataJsonDepth) + " levels") {}
};

// Parses text with its nesting bounded; nothing when it is no JSON, EDataTooDeep when it
// is nested too deep. The parser itself keeps its levels on the heap.
std::optional<json> ParseBounded(const std::string& text) {
  // The outermost container opens at depth 0, so 256 nested ones pass and the 257th, at depth 256,
  // throws.
  auto depthGuard = [](int depth, json::parse_event_t event, json&) {
    // depth counts from 0, at the level the container opens on
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= MaxDataJsonDepth)
      throw EDataTooDeep();
    return true;
  };
  // The last argument turns off the parser's own exceptions: bad JSON comes back as a discarded
  // value, while EDataTooDeep still passes through from the callback.
  json parsed = json::parse(text, depthGuard, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// What could not be shown as decoded: the reason, and the data as it came (text when the
// format is text, else its bytes in Base64).
struct TDataFault {
  std::string Reason;
  std::string Raw;
};

// The data as JSON; throws on data that does not decode. Object data nested too deep is
// reported in `fault` with its text.
json DataJson(const TLogMessageProtocol& r, std::optional<TDataFault>& fault) {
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
      try {
        std::optional<json> parsed = ParseBounded(text);
        return parsed ? std::move(*parsed) : json(std::move(text));
      } catch (const EDataTooDeep& e) {
        fault = TDataFault{e.what(), std::move(text)};
        return json();
      }
    }
    case LOG_FORMAT_ALIVE:
    case LOG_FORMAT_REQINIT:
      return json(Text(r.Data));
    case LOG_FORMAT_CLASS_LOGGERS:
    case LOG_FORMAT_SET_CLASS_LOGGER: {
      std::string text = Text(r.Data);
      std::optional<json> parsed = ParseBounded(text);
      return parsed ? std::move(*parsed) : json(std::move(text));
    }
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
    case LOG_FORMAT_CLASS_LOGGERS:
    case LOG_FORMAT_SET_CLASS_LOGGER:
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
  // Reached for a value out of range and when formatting throws; the JSON library dumps NaN and
  // infinities as null.
  return json(t).dump();
}

namespace {
// " (at file.cpp:42 in thread main)": the call site's file without its folders, and the
// sending thread, when the sender gave them.
std::string WhereText(const TLogMessageProtocol& r) {
  std::string where;
  if (!r.SourceFile.empty()) {
    const size_t slash = r.SourceFile.find_last_of('/');
    where = "at " + rtl::SanitizeUtf8(slash == std::string::npos ? r.SourceFile : r.SourceFile.substr(slash + 1)) +
            ":" + std::to_string(r.SourceLine);
  }
  if (!r.ThreadName.empty()) where += (where.empty() ? "" : " ") + std::string("in thread ") + rtl::SanitizeUtf8(r.ThreadName);
  return where.empty() ? where : " (" + where + ")";
}
}  // namespace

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
  line += WhereText(r);
  // One record, one line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

std::string RecordJson(const TLogMessageProtocol& r, const std::string& service, const std::string& routingIdHex) {
  json data;
  std::optional<TDataFault> fault;
  try {
    data = DataJson(r, fault);
  } catch (const std::exception& e) {
    fault = TDataFault{e.what(), Base64(r.Data)};
  }
  if (fault) data = std::move(fault->Raw);
  // Members are added one by one: an initializer list would copy the data tree.
  json o = json::object();
  o["service"] = service;
  o["level"] = r.Level;
  o["text"] = r.MessageText;
  o["logClass"] = r.LogClass;
  o["dataFormat"] = r.DataFormat;
  o["data"] = std::move(data);
  if (fault) o["dataError"] = std::move(fault->Reason);
  o["clientId"] = r.ClientID;
  o["processId"] = r.ProcessId;
  o["appName"] = r.AppName;
  o["timeStamp"] = r.TimeStamp;
  o["routingId"] = routingIdHex;
  // What newer senders add; left out for a sender that does not give it.
  if (r.Sequence != 0) o["sequence"] = r.Sequence;
  if (!r.SourceFile.empty()) {
    o["sourceFile"] = r.SourceFile;
    o["sourceLine"] = r.SourceLine;
    o["sourceFunction"] = r.SourceFunction;
  }
  if (r.ThreadNativeId != 0) o["threadId"] = r.ThreadNativeId;
  if (!r.ThreadName.empty()) o["threadName"] = r.ThreadName;
  return o.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace cloudlog
