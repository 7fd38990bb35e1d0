#pragma once
// A record's attached data decoded by its format, as plain values for the details pane and
// for "copy as text": string lists as lines, object dumps as a parsed JSON tree, memory and
// unknown bytes as a hex dump, the information string as facts, the watches and memory-usage
// replies as rows, the free-form command's reply and the alive answer as text.
//
// The data comes from the network: DecodeDetails never throws. Compressed data is inflated
// only through cloudlog::ZDecompress (bounded), a JSON tree is taken only up to
// MaxTreeDepth levels, a hex dump shows at most MaxHexBytes, a string
// list is read up to MaxListBytes, and every text is made valid
// UTF-8. What cannot be decoded becomes an Error with its reason and the bytes in hex.
// A TDetails owns its contents (the tree is shared, read-only, so a view may keep it
// alive cheaply). No Qt and no state: pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/cloudlog/log_records.h"

namespace vrid {

using TFacts = std::vector<std::pair<std::string, std::string>>;

// Deepest nesting of object data that is shown as a tree (as the terminal viewer).
inline constexpr int MaxTreeDepth = 256;
// Bytes of a hex dump shown; the rest is only counted.
inline constexpr size_t MaxHexBytes = 1024 * 1024;
inline constexpr size_t HexBytesPerLine = 16;
// Bytes of a string list read into lines; the rest is only counted.
inline constexpr size_t MaxListBytes = 4 * 1024 * 1024;

// One value of an object dump as parsed: members and elements in their order (a repeated
// member name is kept), scalars as their JSON text. Built in one pass, whatever the number
// of members; nested at most MaxTreeDepth levels, so going down it recursively is bounded.
struct TTreeNode {
  enum class TType : uint8_t { Null, Bool, Number, String, Object, Array };
  TType Type = TType::Null;
  std::string Name;                 // the member name, in an object; empty elsewhere
  std::string Value;                // Bool, Number: the JSON text; String: the string
  std::vector<TTreeNode> Children;  // Object, Array
};

// One class of a memory-usage reply.
struct TMemoryClass {
  std::string ClassName;
  uint64_t ClassHandle = 0;
  int32_t InstanceCount = 0;
  std::vector<std::string> Captions;
};

struct TDetails {
  enum class TKind { None, Text, Lines, Tree, Hex, Facts, Watches, MemoryUsage, Error };
  TKind Kind = TKind::None;
  int32_t Format = 0;
  size_t DataSize = 0;  // bytes of data as received
  // Text: the text. Error: the reason it could not be decoded.
  std::string Text;
  // Lines: the strings. Hex and Error: the dump's lines ("00000000  41 42 ...  AB").
  std::vector<std::string> Lines;
  // Hex, Error: bytes left out of the dump (past MaxHexBytes). Lines: bytes of the string
  // list left unread (past MaxListBytes; its last string may be cut).
  size_t Omitted = 0;
  // Tree: the parsed object dump.
  std::shared_ptr<const TTreeNode> Tree;
  // Facts: key/value of the information string. Watches: name/value in the reply's order.
  TFacts Pairs;
  // MemoryUsage.
  std::vector<TMemoryClass> Classes;
  int64_t AllocatedBytes = 0;
};

TDetails DecodeDetails(const cloudlog::TLogMessageProtocol& r);  // never throws
// Whether data of this format decodes to a readable form (not a hex dump).
bool HasReadableForm(int32_t dataFormat);

// The decoded data as readable text ("" for None).
std::string DataText(const TDetails& d);
// The record's header lines (time, level, program, service, class, ids, full text) and the
// decoded data: what the details pane copies. `host` and `service` as known to the viewer.
std::string DetailsText(const cloudlog::TLogMessageProtocol& r, const std::string& service, const std::string& host,
                        const TDetails& d);
// The decoded data alone, with a line naming its kind: "copy as text" of the data.
std::string DetailsText(const TDetails& d);

// The information string's facts, in order: "key=value" lines separated by "\r\n" (or a
// lone "\n"), the "!n=" line too; a line without '=' is a key with an empty value; empty
// lines are skipped. Text is made valid UTF-8.
TFacts InfoFacts(const std::string& info);
// The device a program runs on, from its facts: the "!n" line's "DEVICE (USER)" up to the
// user, else the "cpu" fact; "" when neither is there. At most MaxNameBytes, cut with a mark.
std::string HostFromFacts(const TFacts& facts);

// The hex dump lines of at most `max` bytes: offset, 16 bytes in hex, their printable ASCII.
std::vector<std::string> HexDumpLines(const cloudlog::TBytes& b, size_t max = MaxHexBytes);

// One value as a tree cell shows it: scalars as JSON text (strings quoted), containers as
// "{n}" / "[n]".
std::string TreeValueSummary(const TTreeNode& n);
// The tree as indented JSON text.
std::string TreeText(const TTreeNode& n);

}  // namespace vrid
