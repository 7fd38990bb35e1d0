// korvane-json: check or normalise JSON text with the persistence engine's streaming reader
// and writer.
//   korvane-json check [FILE]
//   korvane-json echo [--indent N] [FILE]
// FILE defaults to standard input. Exit codes: 0 sound, 1 fault in the text (one line
// "<class name>: <message>" on standard error), 2 usage or file error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "json_tool.h"

namespace {

constexpr int kMaxIndent = 64;

int Usage() {
  std::cerr << "usage: korvane-json check [FILE]\n"
               "       korvane-json echo [--indent N] [FILE]\n";
  return 2;
}

bool ParseIndent(std::string_view s, int& out) {
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxIndent) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  if (command != "check" && command != "echo") return Usage();

  int indent = 0;
  const char* file = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (command == "echo" && arg == "--indent") {
      if (i + 1 >= argc || !ParseIndent(argv[++i], indent)) return Usage();
    } else if (command == "echo" && arg.substr(0, 9) == "--indent=") {
      if (!ParseIndent(arg.substr(9), indent)) return Usage();
    } else if (!file && (arg == "-" || arg.empty() || arg[0] != '-')) {
      file = argv[i];
    } else {
      return Usage();
    }
  }

  std::ifstream fileStream;
  std::istream* in = &std::cin;
  if (file && std::string_view(file) != "-") {
    fileStream.open(file, std::ios::binary);
    if (!fileStream) {
      std::cerr << "korvane-json: cannot open " << file << '\n';
      return 2;
    }
    in = &fileStream;
  }

  const int rc = command == "check" ? jsontool::Check(*in, std::cerr)
                                    : jsontool::Echo(*in, std::cout, std::cerr, indent);
  std::cout.flush();
  if (!std::cout) return 2;
  return rc;
}
