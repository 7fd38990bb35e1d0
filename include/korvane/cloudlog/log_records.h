#pragma once
// The records exchanged with the log viewer, their numeric vocabulary, and their
// encoders and decoders. Every field is written even at its default, except byte fields
// and arrays, which are left out when empty. Decoding reads a known field by its declared
// type whatever wire type its key states; errors raise EProtocolBufferError and leave the
// record partly filled.
// Ownership: plain value types; an encoder returns a fresh byte array. Threading: no state
// of its own, any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/cloudlog/wire_types.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

// Wire levels.
enum class TLogLevel : uint8_t { Info = 0, FYI = 1, Warning = 2, Error = 3 };
inline constexpr int32_t LOG_LEVEL_ENTER_METHOD = 4;
inline constexpr int32_t LOG_LEVEL_EXIT_METHOD = 5;

// Data formats of a log record; the negative ones are also command codes.
inline constexpr int32_t LOG_FORMAT_NONE = 0;
inline constexpr int32_t LOG_FORMAT_TSTRINGS = 1;
inline constexpr int32_t LOG_FORMAT_MEMORY = 2;
inline constexpr int32_t LOG_FORMAT_OBJECT = 3;
inline constexpr int32_t LOG_FORMAT_CONNECTED = -1;
inline constexpr int32_t LOG_FORMAT_MEMORY_USAGE = -2;
inline constexpr int32_t LOG_FORMAT_LIVE_WATCHES = -3;
inline constexpr int32_t LOG_FORMAT_QE5 = -4;
inline constexpr int32_t LOG_FORMAT_REQINIT = -5;
inline constexpr int32_t LOG_FORMAT_ALIVE = -6;
// Ours, beside the viewer's commands: a program that does not know them gives no answer.
// The list of class loggers (Args ignored) and the setting of one (Args: UTF-8 JSON
// {"class": NAME, "on": BOOL, "level": "debug"|"info"|"warn"|"error", "save": BOOL}); both
// are answered with the list as UTF-8 JSON {"classes": [{"class", "on", "level"}...]}, or
// {"error": TEXT} when the setting was refused.
inline constexpr int32_t LOG_FORMAT_CLASS_LOGGERS = -7;
inline constexpr int32_t LOG_FORMAT_SET_CLASS_LOGGER = -8;

enum class TWatchAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

struct TLogMessageProtocol {
  std::string MessageText;
  int32_t Level = 0;
  uint32_t ProcessId = 0;  // FixedUInt32
  uint32_t ThreadId = 0;   // FixedUInt32
  std::string AppName;
  double TimeStamp = 0.0;
  int32_t DataFormat = 0;
  TBytes Data;
  std::string LogClass;
  double ClientID = 0.0;
  TBytes MessageData;
  // Fields 12 onwards: ours, written after the fields above, each only when set, so a peer
  // that skips unknown fields reads the record as before and the bytes of fields 1 to 11
  // never change.
  uint64_t Sequence = 0;        // 12, fixed64: the sender's count of records handed to the
                                // wire, from 1; 0: not numbered. Fixed width so that the
                                // sender's worker can stamp it into an encoded record in place.
  std::string SourceFile;       // 13, string: the calling source file
  uint32_t SourceLine = 0;      // 14, uint32: its line
  std::string SourceFunction;   // 15, string: the calling function
  uint64_t ThreadNativeId = 0;  // 16, uint64: the sending thread's system id (ThreadId stays 0)
  std::string ThreadName;       // 17, string: the sending thread's name
};

// Field numbers and the encoded size of the sequence field (key byte and eight bytes).
inline constexpr uint32_t LOG_FIELD_SEQUENCE = 12;
inline constexpr uint32_t LOG_FIELD_SOURCE_FILE = 13;
inline constexpr uint32_t LOG_FIELD_SOURCE_LINE = 14;
inline constexpr uint32_t LOG_FIELD_SOURCE_FUNCTION = 15;
inline constexpr uint32_t LOG_FIELD_THREAD_NATIVE_ID = 16;
inline constexpr uint32_t LOG_FIELD_THREAD_NAME = 17;
inline constexpr size_t LOG_SEQUENCE_FIELD_SIZE = 9;

struct TLogCommandProtocol {
  int32_t Command = 0;
  TBytes Args;
};

struct THandleArray {
  std::vector<uint64_t> Handles;
};

struct TLiveWatch {
  std::string Name;
  std::string Value;
  TWatchAlign ValueAlign = TWatchAlign::Left;
};

struct TLogLiveWatchesProtocol {
  std::vector<TLiveWatch> Watches;
};

struct TLogMemoryUsageProtocol {
  struct TInstance {
    std::string Caption;
  };
  struct TEntry {
    std::string ClassName;
    uint64_t ClassHandle = 0;
    int32_t InstanceCount = 0;
    std::vector<TInstance> Instances;
  };
  std::vector<TEntry> Entries;
  int64_t AllocatedBytes = 0;
};

// Encoding appends to `out`; the TBytes-returning forms start from an empty array.
void EncodeTo(TBytes& out, const TLogMessageProtocol& r);
void EncodeTo(TBytes& out, const TLogCommandProtocol& r);
void EncodeTo(TBytes& out, const THandleArray& r);
void EncodeTo(TBytes& out, const TLiveWatch& r);
void EncodeTo(TBytes& out, const TLogLiveWatchesProtocol& r);
void EncodeTo(TBytes& out, const TLogMemoryUsageProtocol::TInstance& r);
void EncodeTo(TBytes& out, const TLogMemoryUsageProtocol::TEntry& r);
void EncodeTo(TBytes& out, const TLogMemoryUsageProtocol& r);

// The same for a record whose sender numbers it later: the sequence field is written
// even when 0, and the place of its eight value bytes in `out` is returned.
size_t EncodeNumberedTo(TBytes& out, const TLogMessageProtocol& r);

template <class R>
TBytes Encode(const R& r) {
  TBytes out;
  EncodeTo(out, r);
  return out;
}

// Decoding first resets the record to its fresh state.
void Decode(const uint8_t* p, size_t n, TLogMessageProtocol& r);
void Decode(const uint8_t* p, size_t n, TLogCommandProtocol& r);
void Decode(const uint8_t* p, size_t n, THandleArray& r);
void Decode(const uint8_t* p, size_t n, TLiveWatch& r);
void Decode(const uint8_t* p, size_t n, TLogLiveWatchesProtocol& r);
void Decode(const uint8_t* p, size_t n, TLogMemoryUsageProtocol::TInstance& r);
void Decode(const uint8_t* p, size_t n, TLogMemoryUsageProtocol::TEntry& r);
void Decode(const uint8_t* p, size_t n, TLogMemoryUsageProtocol& r);

template <class R>
void Decode(const TBytes& b, R& r) {
  Decode(b.data(), b.size(), r);
}

// The record a sender sends once its full queue dropped records: level Warning, the text
// "N queued log messages were dropped". DroppedRecordsReported reads N back from such a
// record (0 for any other record), so the viewer counts what the senders report.
TLogMessageProtocol DroppedRecordsReport(uint64_t dropped);
uint64_t DroppedRecordsReported(const TLogMessageProtocol& r);

}  // namespace cloudlog

#pragma GCC visibility pop
