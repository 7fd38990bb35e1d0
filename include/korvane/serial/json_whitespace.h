#pragma once
// White space removal for JSON text read from files: every run of white space outside a
// double-quoted string goes, strings (with their backslash escapes) stay whole.
//
// Threading: a pure function. Failure: nothing throws.
#include <string>
#include <string_view>

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

// Scans left to right. At a double quote, a string runs to the next double quote that is
// not escaped; a backslash escapes the character after it, except a line feed. When no
// such closing quote exists, the quote is kept as an ordinary character and scanning goes
// on after it. Outside strings, runs of space, tab, line feed, vertical tab, form feed and
// carriage return are dropped. Linear in the input, and without recursion.
std::string RemoveJsonWhitespace(std::string_view s);

}  // namespace serial

#pragma GCC visibility pop
