#pragma once
// Times as the store keeps them: Unix time in microseconds (UTC). Reads ISO 8601 times
// given on a command line. Stateless; any thread; nothing throws.
#include <cstdint>
#include <string_view>

namespace logstore {

// Unix time now, in microseconds.
int64_t NowUs();

// A Unix time as a record's own time stamp: days since 1899-12-30 in this machine's local
// time (the zone's offset at that instant), the time of day as the fraction.
double LocalDays(int64_t unixUs);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff...]]" (a space for the T is taken too), with an
// optional "Z" or "+HH:MM"/"-HH:MM" zone; without a zone the time is local. False for
// anything else, or a date that does not exist.
bool ParseIsoTime(std::string_view text, int64_t& unixUs);

}  // namespace logstore
