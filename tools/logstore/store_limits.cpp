#include "store_limits.h"

#include <cmath>
#include <limits>

namespace logstore {

namespace {

// Days from 1899-12-30 to the Unix epoch, and microseconds a day.
constexpr double UnixEpochDays = 25569.0;
constexpr double UsPerDay = 86400.0 * 1e6;

// The longest prefix of at most `max` bytes that does not end inside a UTF-8 character.
size_t WholeCharsUpTo(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

double StoredTime(double timeStamp, int64_t receivedUs, uint32_t& notes) {
  if (std::isfinite(timeStamp)) return timeStamp;
  notes |= NoteTimeReplaced;
  return UnixEpochDays + static_cast<double>(receivedUs) / UsPerDay;
}

double StoredClientId(double clientId, uint32_t& notes) {
  if (std::isfinite(clientId)) return clientId;
  notes |= NoteClientIdReplaced;
  return 0;
}

int64_t StoredCount(uint64_t n, uint32_t& notes) {
  constexpr auto Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (n <= Max) return static_cast<int64_t>(n);
  notes |= NoteNumberClamped;
  return std::numeric_limits<int64_t>::max();
}

std::string_view StoredText(std::string_view text, std::string& scratch, uint32_t& notes) {
  if (text.size() <= MaxTextBytes) return text;
  notes |= NoteTextCut;
  scratch.assign(text.substr(0, WholeCharsUpTo(text, MaxTextBytes - TextCutMark.size())));
  scratch += TextCutMark;
  return scratch;
}

std::string_view StoredName(std::string_view name, uint32_t& notes) {
  if (name.size() <= MaxNameBytes) return name;
  notes |= NoteNameCut;
  return name.substr(0, WholeCharsUpTo(name, MaxNameBytes));
}

std::span<const uint8_t> StoredIdentity(std::span<const uint8_t> identity, uint32_t& notes) {
  if (identity.size() <= MaxNameBytes) return identity;
  notes |= NoteNameCut;
  return identity.first(MaxNameBytes);
}

std::span<const uint8_t> StoredData(std::span<const uint8_t> data, uint32_t& notes) {
  if (data.size() <= MaxDataBytes) return data;
  notes |= NoteDataCut;
  return data.first(MaxDataBytes);
}

size_t QueuedBytes(const TReceivedRecord& r) {
  const cloudlog::TLogMessageProtocol& m = r.Record;
  return sizeof(TReceivedRecord) + m.MessageText.size() + m.AppName.size() + m.Data.size() + m.LogClass.size() +
         m.MessageData.size() + m.SourceFile.size() + m.SourceFunction.size() + m.ThreadName.size() +
         r.Service.size() + r.Identity.size() + r.Host.size();
}

}  // namespace logstore
