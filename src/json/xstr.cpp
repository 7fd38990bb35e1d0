/*
 * Splits delimited paths into string lists and joins them back with one entry removed. Spider
 * builds on chop, and the text form of chop on sep, whose list carries the delimiter that the join
 * uses.
 */
#include "xstr.h"

#include "korvane/rtl/rtti.h"

namespace xjson {

RTTI_CLASS(txStr, rtl::TObject, "x.json", [](auto&) {})

std::unique_ptr<rtl::TStringList> txStr::sep(const std::string& s, char delim) {
  auto list = std::make_unique<rtl::TStringList>();
  list->SetDelimiter(delim);
  size_t start = 0;
  for (size_t p = s.find(delim); p != std::string::npos; p = s.find(delim, start)) {
    list->Add(s.substr(start, p - start));
    start = p + 1;
  }
  // The rest is added even when empty: "a." gives "a" and an empty entry, and empty text gives one
  // empty entry.
  list->Add(s.substr(start));
  return list;
}

std::string txStr::chop(rtl::TStrings& sl, int aIndex) {
  const int index = aIndex == -1 ? sl.Count() - 1 : aIndex;
  // An index outside the list deletes nothing, so all entries are joined.
  if (index >= 0 && index < sl.Count()) sl.Delete(index);
  std::string r;
  for (int i = 0; i < sl.Count(); ++i) {
    if (i) r += sl.Delimiter();
    r += sl.Get(i);
  }
  return r;
}

std::string txStr::chop(const std::string& s, char delim, int aIndex) {
  std::unique_ptr<rtl::TStringList> list = sep(s, delim);
  return chop(*list, aIndex);
}

std::unique_ptr<rtl::TStringList> txStr::Spider(const rtl::TStrings& sl) {
  auto result = std::make_unique<rtl::TStringList>();
  const char delim = sl.Delimiter();
  for (int i = 0; i < sl.Count(); ++i) {
    std::string s = sl.Get(i);
    // Each chop takes one delimiter away, so the loop ends; an entry without one adds nothing.
    while (s.find(delim) != std::string::npos) {
      s = chop(s, delim, -1);
      result->Add(s);
    }
  }
  return result;
}

}  // namespace xjson
