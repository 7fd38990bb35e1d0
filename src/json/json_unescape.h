#pragma once
// Undoes the escapes of JSON text for display: \" \/ \\ \t, \n as the given line break,
// \r dropped and \uXXXX as the character it names. A text that starts and ends with a double
// quote keeps both; no escape may reach into the closing one.
#include <string>
#include <string_view>

namespace xjson {

// Raises xjson::Exception "Invalid escape at position %d" (the backslash's 1-based byte
// position) for an unknown or truncated escape, rtl::EConvertError for \u followed by
// something other than four hexadecimal digits, and a range error ("ERangeError") for
// empty text. A pair of escaped UTF-16 surrogates gives one character; a lone one U+FFFD.
std::string JSONUnescape(std::string_view Source, std::string_view CRLF);

}  // namespace xjson
