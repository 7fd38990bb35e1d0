#pragma once
// txStr: the string operations the object operations build their path lists with.
#include <memory>
#include <string>

#include "korvane/rtl/strings.h"

namespace xjson {

class txStr : public rtl::TObject {
  RTTI_DECLARE(txStr)

  // sep(s, delim), then chop of that list.
  static std::string chop(const std::string& s, char delim, int aIndex);
  // Deletes entry aIndex of sl (-1: the last) and joins the rest with sl's delimiter.
  static std::string chop(rtl::TStrings& sl, int aIndex);
  // A new list with delimiter delim, filled by splitting s at every delim.
  static std::unique_ptr<rtl::TStringList> sep(const std::string& s, char delim);
  // Every ancestor path of every entry, nearest first: root.a.b gives root.a, then root.
  static std::unique_ptr<rtl::TStringList> Spider(const rtl::TStrings& sl);
};

}  // namespace xjson
