#pragma once
// The store's limits on one record and the sound values it keeps in place of what does not
// fit them, for every engine alike: a record past a limit is stored cut or amended, with a
// TStoreNote bit that says so, never refused and never the cause of a failed batch. Also
// the bytes a queued record is counted as. Stateless; any thread; nothing throws.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "stored_record.h"

namespace logstore {

inline constexpr size_t MaxTextBytes = size_t(1) << 20;   // the record's text
inline constexpr size_t MaxDataBytes = size_t(16) << 20;  // Data and MessageData, each
inline constexpr size_t MaxNameBytes = size_t(64) << 10;  // program, class, host, service,
                                                          // source file and function, thread
                                                          // name, identity: each
// Ends a text cut at MaxTextBytes (the cut text with the mark stays within the limit).
inline constexpr std::string_view TextCutMark = " [cut by the record store]";

// The record's time when it is a finite number; else its received time (as days since
// 1899-12-30, UTC) and NoteTimeReplaced.
double StoredTime(double timeStamp, int64_t receivedUs, uint32_t& notes);
// The client id when finite; else 0 and NoteClientIdReplaced.
double StoredClientId(double clientId, uint32_t& notes);
// A count as the store keeps it: past INT64_MAX, INT64_MAX and NoteNumberClamped.
int64_t StoredCount(uint64_t n, uint32_t& notes);
// The text, or its first bytes up to a whole UTF-8 character and TextCutMark (made in
// `scratch`, which must outlive the view) and NoteTextCut.
std::string_view StoredText(std::string_view text, std::string& scratch, uint32_t& notes);
// The first MaxNameBytes bytes (whole UTF-8 characters) and NoteNameCut when longer.
std::string_view StoredName(std::string_view name, uint32_t& notes);
std::span<const uint8_t> StoredIdentity(std::span<const uint8_t> identity, uint32_t& notes);
// The first MaxDataBytes bytes and NoteDataCut when longer.
std::span<const uint8_t> StoredData(std::span<const uint8_t> data, uint32_t& notes);

// What a queued record is counted as against the queue's byte bound.
size_t QueuedBytes(const TReceivedRecord& r);

}  // namespace logstore
