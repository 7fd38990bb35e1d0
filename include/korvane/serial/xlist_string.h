#pragma once
// TXListString: a generic list of texts with a sort switch, a case-folding switch and a
// duplicates setting. The serializer reads JSON arrays into it through Add.
//
// Threading: none; a list belongs to one thread at a time. Failure: a refused duplicate is -1,
// not an exception.
#include <functional>
#include <string>
#include <string_view>

#include "korvane/rtl/generics.h"
#include "korvane/rtl/strings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

class TXListString : public rtl::TList<std::string> {
 public:
  static rtl::TClass StaticClass();
  rtl::TClass ClassType() const override { return StaticClass(); }

  TXListString() = default;
  TXListString(rtl::TDuplicates duplicates, bool sorted, bool ignoreCase)
      : fSorted(sorted), fIgnoreCase(ignoreCase), fDuplicates(duplicates) {}

  // Unless duplicates are accepted, an equal entry already there makes this add nothing
  // and return -1 (under dupError too). Otherwise appends, sorts when sorted, and returns
  // the index of the first entry equal to the text.
  int Add(const std::string& text);
  // The first entry equal to the text by the list's case rule, or -1.
  int IndexOfText(std::string_view text) const;

  bool Sorted() const { return fSorted; }
  void SetSorted(bool value);
  bool IgnoreCase() const { return fIgnoreCase; }
  void SetIgnoreCase(bool value) { fIgnoreCase = value; }
  rtl::TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(rtl::TDuplicates value) { fDuplicates = value; }

  // The generic path (the serializer's) goes through Add as well.
  void AddString(const std::string& v) override { Add(v); }

 private:
  bool equal(std::string_view a, std::string_view b) const;
  std::function<bool(const std::string&, const std::string&)> less() const;
  void sort();

  bool fSorted = false;
  bool fIgnoreCase = false;
  rtl::TDuplicates fDuplicates = rtl::dupIgnore;
};

}  // namespace serial

#pragma GCC visibility pop
