/*
 * A string list that can keep itself sorted, ignore case and refuse duplicates. Searching and
 * adding share equal and less, which both follow fIgnoreCase, so the binary search works only
 * while the entries stand in the order that less currently gives. SetSorted(true) establishes that
 * order and Add maintains it.
 */
#include "korvane/serial/xlist_string.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "korvane/rtl/strutils.h"

namespace serial {

rtl::TClass TXListString::StaticClass() {
  static rtl::TClassInfo* info =
      rtl::TClassInfo::Alloc("TXListString", "x.serial", rtl::TList<std::string>::StaticClass());
  rtl::ClassBuilder<TXListString>::Describe(info, [](auto& c) {
    c.property("Sorted", &TXListString::Sorted, &TXListString::SetSorted, rtl::TMemberVisibility::mvPublic)
        .property("IgnoreCase", &TXListString::IgnoreCase, &TXListString::SetIgnoreCase,
                  rtl::TMemberVisibility::mvPublic)
        .creatable();
  });
  return info;
}
// Runs StaticClass during static initialization, so the class is registered before other code asks
// for it.
[[maybe_unused]] static const rtl::TClass registered = TXListString::StaticClass();

bool TXListString::equal(std::string_view a, std::string_view b) const {
  return fIgnoreCase ? rtl::SameText(a, b) : a == b;
}

int TXListString::IndexOfText(std::string_view text) const {
  if (fSorted) {  // equal entries stand together where the order puts them
    const std::string key(text);
    auto it = std::lower_bound(begin(), end(), key, less());
    // The search stops at the first entry not below the key, which may be a larger one: in a, c a
    // search for b lands on c, and equal turns that into -1.
    return it != end() && equal(*it, text) ? static_cast<int>(it - begin()) : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (equal((*this)[i], text)) return i;
  return -1;
}

int TXListString::Add(const std::string& text) {
  // Every setting but dupAccept refuses a repeated text with -1.
  if (fDuplicates != rtl::dupAccept && IndexOfText(text) >= 0) return -1;
  auto& v = items();
  if (fSorted)  // the list is kept sorted, so the new text goes after its equals
    v.insert(std::upper_bound(v.begin(), v.end(), text, less()), text);
  else
    v.push_back(text);
  return IndexOfText(text);
}

void TXListString::SetSorted(bool value) {
  fSorted = value;
  if (fSorted) sort();
}

std::function<bool(const std::string&, const std::string&)> TXListString::less() const {
  if (!fIgnoreCase) return std::less<std::string>();
  return [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  };
}

// Stable, so entries that differ only in case keep their relative order when case is ignored.
void TXListString::sort() { std::stable_sort(items().begin(), items().end(), less()); }

}  // namespace serial
