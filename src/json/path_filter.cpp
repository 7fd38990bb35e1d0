/*
 * Decides whether a property name or path is matched by a list of entries, exactly, by name or by
 * prefix. Entries ending in '*' become a prefix list through MakeWildIncs, which MatchesWild then
 * tests. The path helpers cut one element out of a dotted path and tidy the dots left behind.
 */
#include "path_filter.h"

#include <algorithm>

#include "korvane/rtl/strutils.h"

namespace xjson {

namespace {

bool hasAccentFragment(std::string_view name) {
  for (std::string_view f : {"cute", "grave", "uml", "circ", "tilde", "ring", "cedil"})
    if (name.find(f) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// Names holding an accent fragment compare by exact case, so "Eacute" and "eacute" stay distinct.
bool XNameMatches(std::string_view name, std::string_view entry) {
  if (hasAccentFragment(name)) return name == entry;
  return rtl::SameText(name, entry);
}

bool XNameInList(std::string_view name, const XExcludePropertyListArray& list) {
  if (list.empty()) return false;
  const bool exact = hasAccentFragment(name);
  for (const std::string& e : list)
    if (exact ? name == e : rtl::SameText(name, e)) return true;
  return false;
}

void ChopIndexInto(std::string& out, std::string_view s, std::string_view aid) {
  size_t pos = s.find(aid);
  if (pos == std::string_view::npos || aid.empty()) {
    out.assign(s);
    return;
  }
  // Starting past pos lets `aid` begin with a dot itself. Cutting "Item0" from
  // "root.Items.Item0.Name" leaves "root.Items..Name". `s` must not view `out`, which is
  // overwritten before the tail is read.
  size_t next = s.find('.', pos + 1);
  out.assign(s.substr(0, pos));
  if (next != std::string_view::npos) out.append(s.substr(next));
}

void CollapseDoubleDots(std::string& path) {
  // Searching again from p reduces longer runs too: "a...b" becomes "a..b", then "a.b".
  for (size_t p = path.find(".."); p != std::string::npos; p = path.find("..", p)) path.erase(p, 1);
}

std::string ChopIndex(std::string_view s, std::string_view aid) {
  std::string r;
  ChopIndexInto(r, s, aid);
  return r;
}

std::unique_ptr<rtl::TStringList> MakeWildIncs(const XExcludePropertyListArray& list, bool always) {
  if (!always && std::none_of(list.begin(), list.end(), [](const std::string& e) { return !e.empty() && e.back() == '*'; }))
    return nullptr;
  auto wild = std::make_unique<rtl::TStringList>(rtl::dupIgnore, true, false);
  for (const std::string& e : list)
    if (!e.empty() && e.back() == '*') wild->Add(e.substr(0, e.size() - 1));
  return wild;
}

bool MatchesWild(const rtl::TStringList* wild, std::string_view name,
                 const std::function<void(const std::string&)>& tried) {
  if (!wild) return false;
  for (int i = 0; i < wild->Count(); ++i) {
    const std::string& prefix = wild->Get(i);
    // Called before the checks, so it also sees empty prefixes, which a lone "*" yields and which
    // match nothing.
    if (tried) tried(prefix);
    if (prefix.empty() || prefix.size() > name.size()) continue;
    if (rtl::SameText(name.substr(0, prefix.size()), prefix)) return true;
  }
  return false;
}

}  // namespace xjson
