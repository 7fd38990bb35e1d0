#include "record_details.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <nlohmann/json.hpp>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/utf.h"
#include "text_limits.h"

namespace vrid {

using namespace cloudlog;
using TKind = TDetails::TKind;

namespace {

// Borrows the bytes without copying, so the view must not outlive the vector. Text below returns a
// cleaned copy instead.
std::string_view View(const TBytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
std::string Text(const TBytes& b) { return rtl::SanitizeUtf8(View(b)); }

using TJson = nlohmann::json;
using TType = TTreeNode::TType;

// Lets ParseTree tell "too deep" from "not JSON". As a runtime_error it is caught in
// DecodeDetails, which shows its message as the reason.
class EDataTooDeep : public std::runtime_error {
 public:
  EDataTooDeep() : std::runtime_error("object nested deeper than " + std::to_string(MaxTreeDepth) + " levels") {}
};

// Builds the tree from the parser's events in one pass (a parsed JSON object would look up
// every member name among the ones before it). Refuses nesting past MaxTreeDepth.
class TTreeBuilder final : public nlohmann::json_sax<TJson> {
 public:
  bool null() override { return Scalar(TType::Null, {}); }
  bool boolean(bool v) override { return Scalar(TType::Bool, v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return Scalar(TType::Number, std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(TType::Number, std::to_string(v)); }
  // Keeps the number as written instead of the parsed double, so 1.10 stays "1.10". Integers too
  // large for 64 bits also arrive here and keep their digits.
  bool number_float(number_float_t, const string_t& text) override { return Scalar(TType::Number, text); }
  bool string(string_t& v) override { return Scalar(TType::String, std::move(v)); }
  bool binary(binary_t&) override { return Scalar(TType::Null, {}); }  // not in JSON text
  bool start_object(std::size_t) override { return Open(TType::Object); }
  bool start_array(std::size_t) override { return Open(TType::Array); }
  // The parser reports a name before its value; it waits in FKey until Add gives it to the next
  // node.
  bool key(string_t& v) override {
    FKey = std::move(v);
    return true;
  }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  // Returning false stops the parser, and sax_parse then returns false instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool TooDeep() const { return FTooDeep; }
  // Moves the tree out, so it can be taken once, and only after a successful parse.
  TTreeNode TakeRoot() { return std::move(FRoot); }

 private:
  // Adds a value where the parser is; the nodes on FOpen stay put, as only the innermost
  // open node's children grow.
  TTreeNode& Add(TType type, std::string value) {
    // With no container open, the value is the top one and becomes the root.
    if (FOpen.empty()) {
      FRoot = TTreeNode{type, {}, std::move(value), {}};
      return FRoot;
    }
    TTreeNode& parent = *FOpen.back();
    std::string name = parent.Type == TType::Object ? std::move(FKey) : std::string();
    FKey.clear();
    // Members are appended as they come, so source order is kept and a repeated name gives two
    // children. Array elements have an empty name.
    parent.Children.push_back(TTreeNode{type, std::move(name), std::move(value), {}});
    return parent.Children.back();
  }
  bool Scalar(TType type, std::string value) {
    Add(type, std::move(value));
    return true;
  }
  bool Open(TType type) {
    // Checked before opening: with MaxTreeDepth containers open, one more is refused, while a
    // scalar inside the innermost is still accepted. The limit also bounds the recursion in
    // AppendTree.
    if (FOpen.size() >= static_cast<size_t>(MaxTreeDepth)) {
      FTooDeep = true;
      return false;
    }
    FOpen.push_back(&Add(type, {}));
    return true;
  }
  bool Close() {
    if (!FOpen.empty()) FOpen.pop_back();
    return true;
  }

  TTreeNode FRoot;
  std::vector<TTreeNode*> FOpen;  // the containers not closed yet, outermost first
  std::string FKey;
  bool FTooDeep = false;
};

// The text parsed as a tree; nothing when it is no JSON, EDataTooDeep when it is nested
// too deep.
std::optional<TTreeNode> ParseTree(const std::string& text) {
  TTreeBuilder builder;
  if (TJson::sax_parse(text, &builder)) return builder.TakeRoot();
  // A refused container also makes sax_parse return false, so the flag has to be checked before
  // the text is taken for something other than JSON.
  if (builder.TooDeep()) throw EDataTooDeep();
  return std::nullopt;
}

std::string Quoted(const std::string& s) { return TJson(s).dump(-1, ' ', false, TJson::error_handler_t::replace); }

// Depth is bounded by the parser (MaxTreeDepth).
void AppendTree(std::string& out, const TTreeNode& n, size_t indent) {
  // The caller has already written the indent of the first line, so only inner lines and the
  // closing bracket are indented here. An object with a = 1 at indent 0 gives "{", then two spaces
  // and "a": 1, then "}". No newline follows the last bracket.
  switch (n.Type) {
    case TType::Null: out += "null"; return;
    case TType::Bool:
    case TType::Number: out += n.Value; return;
    case TType::String: out += Quoted(n.Value); return;
    case TType::Object:
    case TType::Array: break;
  }
  const bool object = n.Type == TType::Object;
  if (n.Children.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  for (size_t i = 0; i < n.Children.size(); ++i) {
    out.append(indent + 2, ' ');
    if (object) out += Quoted(n.Children[i].Name) + ": ";
    AppendTree(out, n.Children[i], indent + 2);
    out += i + 1 < n.Children.size() ? ",\n" : "\n";
  }
  out.append(indent, ' ');
  out += object ? "}" : "]";
}

TDetails Made(TKind kind, const TLogMessageProtocol& r) {
  TDetails d;
  d.Kind = kind;
  d.Format = r.DataFormat;
  d.DataSize = r.Data.size();
  return d;
}

// Omitted counts the bytes beyond MaxHexBytes, which is right only while the default limit of
// HexDumpLines is that same number.
void FillHex(TDetails& d, const TBytes& b) {
  d.Lines = HexDumpLines(b);
  d.Omitted = b.size() > MaxHexBytes ? b.size() - MaxHexBytes : 0;
}

TDetails HexDetails(const TLogMessageProtocol& r) {
  TDetails d = Made(TKind::Hex, r);
  FillHex(d, r.Data);
  return d;
}

// Keeps the start of the raw data next to the reason, so undecodable data can still be inspected.
// It can throw itself when memory runs out.
TDetails ErrorDetails(const TLogMessageProtocol& r, const std::string& reason) {
  TDetails d = Made(TKind::Error, r);
  d.Text = rtl::SanitizeUtf8(reason);
  FillHex(d, r.Data);
  return d;
}

TDetails StringListDetails(const TLogMessageProtocol& r) {
  TDetails d = Made(TKind::Lines, r);
  // Only the first MaxListBytes are parsed, which bounds the work on a huge list. The last item
  // may be cut short.
  const size_t read = std::min(r.Data.size(), MaxListBytes);
  d.Omitted = r.Data.size() - read;
  rtl::TStringList list;
  // Sanitized after the cut, because the cut can fall inside a multi-byte character.
  list.SetCommaText(rtl::SanitizeUtf8(View(r.Data).substr(0, read)));
  d.Lines = list.ToVector();
  return d;
}

// Object data: the inflated JSON as a tree; text that is no JSON as text.
TDetails ObjectDetails(const TLogMessageProtocol& r) {
  // Sanitized before parsing: the JSON parser rejects invalid UTF-8, so one bad byte would
  // otherwise turn the whole object into plain text.
  std::string text = Text(ZDecompress(r.Data));
  std::optional<TTreeNode> parsed = ParseTree(text);  // EDataTooDeep goes to the caller
  if (!parsed) {
    TDetails d = Made(TKind::Text, r);
    d.Text = std::move(text);
    return d;
  }
  TDetails d = Made(TKind::Tree, r);
  // Copies of the TDetails share this one tree, which is why it is const.
  d.Tree = std::make_shared<const TTreeNode>(std::move(*parsed));
  return d;
}

TDetails TextDetails(const TLogMessageProtocol& r, std::string text) {
  TDetails d = Made(TKind::Text, r);
  d.Text = std::move(text);
  return d;
}

TDetails WatchesDetails(const TLogMessageProtocol& r) {
  TLogLiveWatchesProtocol p;
  Decode(r.Data, p);
  TDetails d = Made(TKind::Watches, r);
  d.Pairs.reserve(p.Watches.size());
  for (const auto& w : p.Watches) d.Pairs.emplace_back(rtl::SanitizeUtf8(w.Name), rtl::SanitizeUtf8(w.Value));
  return d;
}

TDetails MemoryUsageDetails(const TLogMessageProtocol& r) {
  TLogMemoryUsageProtocol p;
  Decode(r.Data, p);
  TDetails d = Made(TKind::MemoryUsage, r);
  d.AllocatedBytes = p.AllocatedBytes;
  d.Classes.reserve(p.Entries.size());
  for (const auto& e : p.Entries) {
    TMemoryClass c{rtl::SanitizeUtf8(e.ClassName), e.ClassHandle, e.InstanceCount, {}};
    c.Captions.reserve(e.Instances.size());
    for (const auto& i : e.Instances) c.Captions.push_back(rtl::SanitizeUtf8(i.Caption));
    d.Classes.push_back(std::move(c));
  }
  return d;
}

// Throws on data that does not decode.
TDetails DecodeByFormat(const TLogMessageProtocol& r) {
  switch (r.DataFormat) {
    // No data is a valid state for this format and the next, and gives None rather than a decoding
    // error.
    case LOG_FORMAT_TSTRINGS: return r.Data.empty() ? Made(TKind::None, r) : StringListDetails(r);
    case LOG_FORMAT_OBJECT: return r.Data.empty() ? Made(TKind::None, r) : ObjectDetails(r);
    case LOG_FORMAT_REQINIT: {
      TDetails d = Made(TKind::Facts, r);
      // The raw bytes are passed because InfoFacts sanitizes each name and value itself.
      d.Pairs = InfoFacts(std::string(View(r.Data)));
      return d;
    }
    case LOG_FORMAT_ALIVE: return TextDetails(r, Text(r.Data));
    case LOG_FORMAT_QE5: return TextDetails(r, Text(ZDecompress(r.Data)));
    case LOG_FORMAT_LIVE_WATCHES: return WatchesDetails(r);
    case LOG_FORMAT_MEMORY_USAGE: return MemoryUsageDetails(r);
    default:  // memory bytes, plain records, and formats this viewer does not know
      return r.Data.empty() ? Made(TKind::None, r) : HexDetails(r);
  }
}

}  // namespace

bool HasReadableForm(int32_t dataFormat) {
  switch (dataFormat) {
    case LOG_FORMAT_TSTRINGS:
    case LOG_FORMAT_OBJECT:
    case LOG_FORMAT_REQINIT:
    case LOG_FORMAT_ALIVE:
    case LOG_FORMAT_QE5:
    case LOG_FORMAT_LIVE_WATCHES:
    case LOG_FORMAT_MEMORY_USAGE: return true;
    default: return false;  // DecodeByFormat dumps these as hex
  }
}

namespace {

// Counts bytes, not characters, so columns line up for ASCII only, as in the hex dump. Longer text
// is returned uncut.
std::string Padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string PairsText(const TFacts& pairs, const char* separator) {
  std::string s;
  for (const auto& [k, v] : pairs) s += k + separator + v + "\n";
  return s;
}

std::string MemoryUsageText(const TDetails& d) {
  std::string s = "allocated " + std::to_string(d.AllocatedBytes) + " bytes\n";
  for (const auto& c : d.Classes) {
    s += c.ClassName + "  handle ";
    rtl::AppendHexMin(s, c.ClassHandle, 1);
    s += "  instances " + std::to_string(c.InstanceCount) + "\n";
    for (const auto& caption : c.Captions) s += "  " + caption + "\n";
  }
  return s;
}

std::string HexText(const TDetails& d) {
  std::string s;
  for (const auto& l : d.Lines) s += l + "\n";
  if (d.Omitted) s += "... " + std::to_string(d.Omitted) + " more bytes not shown\n";
  return s;
}

const char* KindName(TKind k) {
  switch (k) {
    case TKind::None: return "none";
    case TKind::Text: return "text";
    case TKind::Lines: return "string list";
    case TKind::Tree: return "object";
    case TKind::Hex: return "bytes";
    case TKind::Facts: return "information";
    case TKind::Watches: return "watches";
    case TKind::MemoryUsage: return "memory usage";
    case TKind::Error: return "undecodable";
  }
  return "?";
}

}  // namespace

// Falls back in steps: the decoded data, then the reason with a hex dump, then a fixed text. An
// exception not derived from std::exception goes straight to the last step.
TDetails DecodeDetails(const TLogMessageProtocol& r) {
  try {
    return DecodeByFormat(r);
  } catch (const std::exception& e) {
    try {
      return ErrorDetails(r, e.what());
    } catch (...) {  // out of memory while dumping: the reason alone
    }
  } catch (...) {
  }
  // Reached when the dump failed as well, so this uses just the record's numbers and a short text,
  // and leaves the data alone.
  TDetails d;
  d.Kind = TKind::Error;
  d.Format = r.DataFormat;
  d.DataSize = r.Data.size();
  d.Text = "data could not be decoded";
  return d;
}

std::vector<std::string> HexDumpLines(const TBytes& b, size_t max) {
  const size_t n = std::min(b.size(), max);
  std::vector<std::string> lines;
  // Rounds up to whole lines. If a line held 16 bytes, 20 bytes would need (20 + 15) / 16 = 2
  // lines, the second with 20 - 16 = 4 bytes.
  lines.reserve((n + HexBytesPerLine - 1) / HexBytesPerLine);
  for (size_t at = 0; at < n; at += HexBytesPerLine) {
    const size_t count = std::min(HexBytesPerLine, n - at);
    std::span<const uint8_t> row(b.data() + at, count);
    std::string line;
    // Eight offset digits and two spaces make 10; the hex column with its two spaces takes 3 *
    // HexBytesPerLine + 1, and the characters one each.
    line.reserve(10 + 3 * HexBytesPerLine + 1 + HexBytesPerLine);
    rtl::AppendHex(line, at, 8);
    line += "  ";
    std::string hex;
    rtl::AppendHexBytes(hex, row, rtl::THexCase::Upper, " ");
    // Two digits a byte plus the spaces between them: 47 columns for 16 bytes. A last row of 4
    // fills 11 and gets 36 spaces, which keeps the character column aligned.
    line += Padded(std::move(hex), 3 * HexBytesPerLine - 1);
    line += "  ";
    // Bytes outside printable ASCII become dots, so each byte takes exactly one column and no
    // control character gets into the text.
    for (uint8_t c : row) line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    lines.push_back(std::move(line));
  }
  return lines;
}

// One line for a node: containers show only their child count, so an array of three is "[3]" and
// an empty object "{0}".
std::string TreeValueSummary(const TTreeNode& n) {
  switch (n.Type) {
    case TType::Null: return "null";
    case TType::Bool:
    case TType::Number: return n.Value;
    case TType::String: return Quoted(n.Value);
    case TType::Object: return "{" + std::to_string(n.Children.size()) + "}";
    case TType::Array: return "[" + std::to_string(n.Children.size()) + "]";
  }
  return {};
}

std::string TreeText(const TTreeNode& n) {
  std::string out;
  AppendTree(out, n, 0);
  return out;
}

// Any text returned here ends in a newline, so callers can append to it directly; None and empty
// lists give an empty string.
std::string DataText(const TDetails& d) {
  switch (d.Kind) {
    case TKind::None: return {};
    case TKind::Text: return d.Text + "\n";
    case TKind::Lines: {
      std::string s;
      for (const auto& l : d.Lines) s += l + "\n";
      if (d.Omitted) s += "... " + std::to_string(d.Omitted) + " more bytes not read\n";
      return s;
    }
    case TKind::Tree: return d.Tree ? TreeText(*d.Tree) + "\n" : "";
    case TKind::Hex: return HexText(d);
    case TKind::Facts: return PairsText(d.Pairs, "=");
    case TKind::Watches: return PairsText(d.Pairs, " = ");
    case TKind::MemoryUsage: return MemoryUsageText(d);
    // HexText adds the dump made by ErrorDetails, or nothing when even that failed.
    case TKind::Error: return "cannot decode: " + d.Text + "\n" + HexText(d);
  }
  return {};
}

std::string DetailsText(const TDetails& d) {
  // The size is that of the data as received, so for compressed formats it is smaller or larger
  // than the text below it.
  std::string s = "Data: " + std::string(KindName(d.Kind)) + ", format " + std::to_string(d.Format) + ", " +
                  std::to_string(d.DataSize) + " bytes\n";
  return s + DataText(d);
}

// The caller must pass the details decoded from this same record; nothing here checks that they
// belong together.
std::string DetailsText(const TLogMessageProtocol& r, const std::string& service, const std::string& host,
                        const TDetails& d) {
  std::string s;
  s += "Time: " + TimeStampText(r.TimeStamp) + "\n";
  s += "Level: " + LevelName(r.Level) + "\n";
  s += "Program: " + rtl::SanitizeUtf8(r.AppName) + "\n";
  s += "Host: " + rtl::SanitizeUtf8(host) + "\n";
  s += "Service: " + rtl::SanitizeUtf8(service) + "\n";
  s += "Class: " + rtl::SanitizeUtf8(r.LogClass) + "\n";
  s += "Process: " + std::to_string(r.ProcessId) + "  Thread: " + std::to_string(r.ThreadId) + "\n";
  s += "Text: " + rtl::SanitizeUtf8(r.MessageText) + "\n";
  return s + DetailsText(d);
}

// Splits "name=value" lines at the first '=', so "a=b=c" gives a with "b=c", and a line without
// '=' becomes a name with an empty value. Empty lines are skipped; order and repeated names are
// kept.
TFacts InfoFacts(const std::string& info) {
  TFacts facts;
  size_t at = 0;
  while (at < info.size()) {
    size_t end = info.find('\n', at);
    if (end == std::string::npos) end = info.size();
    std::string_view line(info.data() + at, end - at);
    // Advanced before the continue below, or an empty line would loop forever. After a last line
    // without a newline this is size + 1, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) facts.emplace_back(rtl::SanitizeUtf8(line), std::string());
    else facts.emplace_back(rtl::SanitizeUtf8(line.substr(0, eq)), rtl::SanitizeUtf8(line.substr(eq + 1)));
  }
  return facts;
}

std::string HostFromFacts(const TFacts& facts) {
  for (const auto& [k, v] : facts)
    if (k == "!n") {
      const std::string_view device = std::string_view(v).substr(0, v.find(" ("));
      return CutToBytes(device, MaxNameBytes);
    }
  for (const auto& [k, v] : facts)
    if (k == "cpu") return CutToBytes(v, MaxNameBytes);
  return {};
}

}  // namespace vrid
