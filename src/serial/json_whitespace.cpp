#include "korvane/serial/json_whitespace.h"

#include <vector>

namespace serial {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Finds the closing quotes of strings. A scan that fails marks every position it stood on,
// since a scan from such a position fails the same way; later scans stop there at once, so
// text full of unclosed quotes still costs linear time.
class TStringScanner {
 public:
  explicit TStringScanner(std::string_view s) : s_(s) {}

  // The index of the quote that closes the string opened at `open`, or npos.
  size_t Close(size_t open) {
    size_t p = open + 1;
    bool failed = false;
    while (true) {
      if (p >= s_.size() || Marked(p)) {
        failed = true;
        break;
      }
      char c = s_[p];
      if (c == '"') break;
      if (c == '\\') {
        if (p + 1 >= s_.size() || s_[p + 1] == '\n') {
          failed = true;
          break;
        }
        p += 2;
      } else {
        ++p;
      }
    }
    if (!failed) return p;
    MarkFrom(open + 1, p);
    return std::string_view::npos;
  }

 private:
  bool Marked(size_t p) const { return !dead_.empty() && dead_[p]; }

  void MarkFrom(size_t p, size_t end) {
    if (dead_.empty()) dead_.assign(s_.size() + 1, false);
    while (p < end) {
      dead_[p] = true;
      p += s_[p] == '\\' ? 2 : 1;
    }
    if (end < dead_.size()) dead_[end] = true;
  }

  std::string_view s_;
  std::vector<bool> dead_;
};

}  // namespace

std::string RemoveJsonWhitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  TStringScanner strings(s);
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      size_t close = strings.Close(i);
      if (close != std::string_view::npos) {
        out.append(s.substr(i, close + 1 - i));
        i = close + 1;
      } else {
        out.push_back(c);
        ++i;
      }
    } else if (isBlank(c)) {
      while (i < s.size() && isBlank(s[i])) ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace serial
