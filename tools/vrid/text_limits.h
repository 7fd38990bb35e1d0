#pragma once
// How much of each text of a received record the viewer keeps in memory, and the cut that
// marks what it left out. The store is handed every record whole; these caps bound only
// what the window holds (its table, its per-program rows), so that one program sending
// huge names or texts cannot take the viewer's memory. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace vrid {

// Program, host, service and class names: at most this many bytes each.
inline constexpr size_t MaxNameBytes = 256;
// A record's message text as the table keeps it.
inline constexpr size_t MaxKeptTextBytes = 32 * 1024;
// What stands in for the rest of a cut text (U+2026 in UTF-8).
inline constexpr std::string_view CutMark = "\xE2\x80\xA6";

// `s` itself when it has at most `max` bytes; else its start, never split inside a UTF-8
// character, and CutMark, together at most `max` bytes (`max` at least CutMark's size).
std::string CutToBytes(std::string_view s, size_t max);
// The length of the part of `s` that CutToBytes keeps before its mark (s.size() when whole).
size_t KeptPrefixLength(std::string_view s, size_t max);

}  // namespace vrid
