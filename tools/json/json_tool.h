#pragma once
// The two commands of korvane-json over an input stream. Each returns the exit code: 0 when
// the document is sound, 1 after writing "<class name>: <message>" of the first fault to
// `err`.
#include <iosfwd>

namespace jsontool {

// Reads the whole document as Echo does (escapes resolved, numbers converted) without
// writing it, so it fails exactly where reading fails.
int Check(std::istream& in, std::ostream& err);

// Reads token by token and writes every token again through the writer; the text goes to
// `out` only when the whole document was sound. `indent` 0 gives compact text.
int Echo(std::istream& in, std::ostream& out, std::ostream& err, int indent);

}  // namespace jsontool
