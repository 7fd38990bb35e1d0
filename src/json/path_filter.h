#pragma once
// The property tests that the property writer and reader share: names against exclude and
// include lists, the patterns that end in "*", and the removal of a list element's index
// step from a path.
#include <memory>
#include <string>
#include <string_view>

#include "korvane/json/persistence.h"
#include "korvane/rtl/strings.h"

namespace xjson {

// True when `name` equals `entry` without regard to the case of ASCII letters; but a name
// holding one of the accent fragments ("cute", "grave", "uml", "circ", "tilde", "ring",
// "cedil") must equal the entry exactly.
bool XNameMatches(std::string_view name, std::string_view entry);
bool XNameInList(std::string_view name, const XExcludePropertyListArray& list);

// Removes the first occurrence of `aid` with everything up to, not including, the next "."
// (root.Lines.Item3.Text -> root.Lines.Text); the text as it is when `aid` is absent.
std::string ChopIndex(std::string_view s, std::string_view aid);
// In place, into `out`, without allocating once `out` has grown.
void ChopIndexInto(std::string& out, std::string_view s, std::string_view aid);
// Takes one dot out of every ".." in `path`, as the reader's paths are compared.
void CollapseDoubleDots(std::string& path);

// The prefixes of the entries that end in "*": sorted, case-insensitive, no duplicates.
// None (nullptr) when no entry ends in "*" and `always` is false.
std::unique_ptr<rtl::TStringList> MakeWildIncs(const XExcludePropertyListArray& list, bool always = true);
// True when `name` begins with a non-empty prefix of `wild`, ASCII case ignored. `tried`,
// when given, is told of every prefix tested.
bool MatchesWild(const rtl::TStringList* wild, std::string_view name,
                 const std::function<void(const std::string&)>& tried = nullptr);

}  // namespace xjson
