#include "record_files.h"

#include <deque>
#include <fstream>
#include <iterator>

#include "logstore/record_reader.h"
#include "record_json_lines.h"
#include "search_match.h"

namespace vrid {

std::vector<logstore::TReceivedRecord> ReadStoreFile(const std::string& path, size_t limit, std::string& error,
                                                     const TRecordFilter& filter) {
  std::vector<logstore::TReceivedRecord> records;
  logstore::TRecordReader reader(path);
  if (!reader.Ok()) {
    error = reader.Error();
    return records;
  }
  const logstore::TQueryStatus status = reader.Query(StoreQueryFor(filter), [&](const logstore::TStoredRecord& r) {
    if (StoredLevelPasses(filter, r)) records.push_back(r);
    return limit == 0 || records.size() < limit;  // 0: every record
  });
  if (!status.Ok()) error = status.Error;
  return {std::make_move_iterator(records.rbegin()), std::make_move_iterator(records.rend())};
}

std::vector<logstore::TReceivedRecord> ReadJsonLinesFile(const std::string& path, size_t limit, size_t& skipped,
                                                         std::string& error, const TRecordFilter& filter) {
  skipped = 0;
  const TSearchMatch search(filter.Text, filter.Regex);
  std::deque<logstore::TReceivedRecord> kept;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return {};
  }
  std::string line;
  bool tooLong = false;
  auto take = [&] {
    if (tooLong) ++skipped;
    else if (!line.empty()) {
      logstore::TReceivedRecord r;
      std::string why;
      if (!ReadRecordJsonLine(line, r, why)) {
        ++skipped;
      } else if (StoredRecordPasses(filter, search, r)) {
        kept.push_back(std::move(r));
        if (kept.size() > limit) kept.pop_front();
      }
    }
    line.clear();
    tooLong = false;
  };
  std::istreambuf_iterator<char> it(in), end;
  for (; it != end; ++it) {
    const char c = *it;
    if (c == '\n') {
      take();
    } else if (!tooLong) {
      line.push_back(c);
      if (line.size() > MaxLineBytes) {
        tooLong = true;
        line.clear();
        line.shrink_to_fit();
      }
    }
  }
  take();
  if (in.bad()) error = "reading " + path + " failed";
  return {std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end())};
}

}  // namespace vrid
