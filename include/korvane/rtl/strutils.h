#pragma once
// Small text helpers. Case rules are ASCII only: the texts compared are identifiers,
// class names and file extensions.
//
// Threading: pure functions. Failure: nothing throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

bool SameText(std::string_view a, std::string_view b);
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);  // prefix first, as usual here
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view part);
// Without leading and trailing spaces and control characters.
std::string Trim(std::string_view s);
// Upper-case hexadecimal, at least `digits` wide.
std::string IntToHex(uint64_t v, int digits);
std::string IntToStr(int64_t v);
// The whole text as a decimal (or "$"/"0x" hexadecimal) integer, else `def`.
int64_t StrToIntDef(std::string_view s, int64_t def);
// The whole text as a decimal 32-bit integer (an optional sign, then digits only).
std::optional<int32_t> DecimalToInt32(std::string_view s);
// Every piece between the delimiters, empty pieces included ("a,,b" gives three).
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters);
// Every non-overlapping occurrence of `from`, left to right; an empty `from` changes nothing.
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace rtl

#pragma GCC visibility pop
