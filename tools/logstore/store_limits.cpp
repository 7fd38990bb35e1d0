/*
 * Each Stored function passes a fitting value through unchanged; otherwise it ORs its bit into
 * `notes`, which the caller zeroes once and shares across a record's calls. Returned views point
 * into the caller's record or `scratch`, so both must outlive the binding.
 */
#include "store_limits.h"

#include <cmath>
#include <limits>

#include "korvane/rtl/datetime.h"
#include "korvane/rtl/utf.h"

namespace logstore {

namespace {

constexpr double UsPerDay = 86400.0 * 1e6;

}  // namespace

double StoredTime(double timeStamp, int64_t receivedUs, uint32_t& notes) {
  // SQLite binds NaN as NULL, which the NOT NULL time column would reject.
  if (std::isfinite(timeStamp)) return timeStamp;
  notes |= NoteTimeReplaced;
  // Received at noon on 1970-01-01, 43,200,000,000 us adds 0.5 day to the epoch.
  return rtl::kUnixEpochDays + static_cast<double>(receivedUs) / UsPerDay;
}

double StoredClientId(double clientId, uint32_t& notes) {
  if (std::isfinite(clientId)) return clientId;
  notes |= NoteClientIdReplaced;
  return 0;
}

int64_t StoredCount(uint64_t n, uint32_t& notes) {
  constexpr auto Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Compared unsigned, before the cast: 2^63 would otherwise turn negative.
  if (n <= Max) return static_cast<int64_t>(n);
  notes |= NoteNumberClamped;
  return std::numeric_limits<int64_t>::max();
}

std::string_view StoredText(std::string_view text, std::string& scratch, uint32_t& notes) {
  if (text.size() <= MaxTextBytes) return text;
  notes |= NoteTextCut;
  // The mark's 26 bytes are reserved first, leaving at most 1,048,550 for text.
  scratch.assign(text.substr(0, rtl::Utf8PrefixLength(text, MaxTextBytes - TextCutMark.size())));
  scratch += TextCutMark;
  return scratch;
}

std::string_view StoredName(std::string_view name, uint32_t& notes) {
  if (name.size() <= MaxNameBytes) return name;
  notes |= NoteNameCut;
  return name.substr(0, rtl::Utf8PrefixLength(name, MaxNameBytes));
}

std::span<const uint8_t> StoredIdentity(std::span<const uint8_t> identity, uint32_t& notes) {
  if (identity.size() <= MaxNameBytes) return identity;
  notes |= NoteNameCut;
  // Raw bytes have no character boundary to respect, unlike names.
  return identity.first(MaxNameBytes);
}

std::span<const uint8_t> StoredData(std::span<const uint8_t> data, uint32_t& notes) {
  if (data.size() <= MaxDataBytes) return data;
  notes |= NoteDataCut;
  return data.first(MaxDataBytes);
}

size_t QueuedBytes(const TReceivedRecord& r) {
  const cloudlog::TLogMessageProtocol& m = r.Record;
  // The fixed struct size makes even an empty record count; strings count at full length, before
  // any cut.
  return sizeof(TReceivedRecord) + m.MessageText.size() + m.AppName.size() + m.Data.size() + m.LogClass.size() +
         m.MessageData.size() + m.SourceFile.size() + m.SourceFunction.size() + m.ThreadName.size() +
         r.Service.size() + r.Identity.size() + r.Host.size();
}

}  // namespace logstore
