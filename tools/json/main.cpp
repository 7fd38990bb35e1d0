// korvane-json: check or normalise JSON text with the persistence engine's streaming reader
// and writer.
//   korvane-json check [FILE]
//   korvane-json echo [--indent N] [FILE]
// FILE defaults to standard input ("-" names it too). Exit codes: 0 sound, 1 fault in the
// text (one line "<class name>: <message>" on standard error), 2 a command line it cannot
// use or a file it cannot read, with the reason; --help and --version exit 0.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/command_line.h"
#include "json_tool.h"

namespace {

constexpr int kMaxIndent = 64;

std::string Version() { return std::string("korvane-json ") + KORVANE_VERSION; }

struct TJsonOptions {
  std::string command;  // "check" or "echo"
  std::string file = "-";  // "-": standard input
  std::string indent;   // as given; checked by ParseIndent
  bool indentGiven = false;
};

void Describe(CLI::App& app, TJsonOptions& o) {
  app.description("korvane-json: checks or normalises JSON text with the persistence engine's streaming\n"
                  "reader and writer. Exit codes: 0 sound, 1 a fault in the text (one line on standard\n"
                  "error), 2 a command line it cannot use or a file it cannot read.");
  app.set_version_flag("--version", Version());
  // A missing command is reported after parsing, so that a stray option is named first.
  app.require_subcommand(0, 1);
  CLI::App* check = app.add_subcommand("check", "reads the whole document and reports its first fault");
  check->add_option("FILE", o.file, "the document (default: standard input)")->type_name("");
  CLI::App* echo = app.add_subcommand("echo", "writes the document again through the writer, once it is read whole");
  CLI::Option* indent =
      echo->add_option("--indent", o.indent, "indents by N spaces a level, 0 to 64 (default 0: compact)")->type_name("N");
  echo->add_option("FILE", o.file, "the document (default: standard input)")->type_name("");
  check->final_callback([&o] { o.command = "check"; });
  echo->final_callback([&o, indent] {
    o.command = "echo";
    o.indentGiven = indent->count() > 0;
  });
}

// Digits only, at most kMaxIndent; else why not.
std::string ParseIndent(const std::string& s, int& out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
    return "--indent: '" + s + "' is not a whole number";
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || v > kMaxIndent)
    return "--indent: " + s + " is more than the most it takes, " + std::to_string(kMaxIndent);
  out = v;
  return {};
}

int Fail(const std::string& reason) {
  std::cerr << "korvane-json: " << reason << "\n(korvane-json --help lists the commands)\n";
  return 2;
}

// The help of the command given (named as it is typed), or of the program.
std::string HelpOf(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) {
    std::string help = sub->help();
    const std::string usage = "Usage: ";
    const size_t at = help.find(usage);
    if (at != std::string::npos) help.insert(at + usage.size(), app.get_name() + " ");
    return help;
  }
  return app.help();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-' && std::strcmp(argv[1], "check") != 0 && std::strcmp(argv[1], "echo") != 0)
    return Fail(std::string("'") + argv[1] + "' is not a command (check or echo)");
  TJsonOptions options;
  CLI::App app{"", "korvane-json"};
  Describe(app, options);
  std::string parseError;
  switch (korvane_cli::ParseCommandLine(app, std::vector<std::string>(argv + 1, argv + argc), parseError)) {
    case korvane_cli::TParsed::Help: std::cout << HelpOf(app); return 0;
    case korvane_cli::TParsed::Version: std::cout << Version() << '\n'; return 0;
    case korvane_cli::TParsed::Error: return Fail(parseError);
    case korvane_cli::TParsed::Options: break;
  }

  int indent = 0;
  if (options.command.empty()) return Fail("no command given (check or echo)");
  if (options.indentGiven) {
    const std::string error = ParseIndent(options.indent, indent);
    if (!error.empty()) return Fail(error);
  }

  std::ifstream fileStream;
  std::istream* in = &std::cin;
  if (options.file != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(options.file, ec)) {
      std::cerr << "korvane-json: cannot open " << options.file << ": " << std::strerror(EISDIR) << '\n';
      return 2;
    }
    errno = 0;
    fileStream.open(options.file, std::ios::binary);
    if (!fileStream) {
      const int why = errno ? errno : ENOENT;
      std::cerr << "korvane-json: cannot open " << options.file << ": " << std::strerror(why) << '\n';
      return 2;
    }
    in = &fileStream;
  }

  const int rc = options.command == "check" ? jsontool::Check(*in, std::cerr)
                                            : jsontool::Echo(*in, std::cout, std::cerr, indent);
  std::cout.flush();
  if (!std::cout) return 2;
  return rc;
}
