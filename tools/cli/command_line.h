#pragma once
// One way for every program to hand its command line to CLI11 and hear how it went: the
// options parsed, help or the version asked for, or an error with CLI11's reason.
//
// Ownership: nothing kept; the app and the arguments are the caller's. Threading: any
// thread. Failure: a bad command line comes back as TParsed::Error with the reason, never
// as an exception.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace korvane_cli {

enum class TParsed { Options, Help, Version, Error };

// `args` without the program's name, in the order given.
inline TParsed ParseCommandLine(CLI::App& app, const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return TParsed::Help;
  } catch (const CLI::CallForVersion&) {
    return TParsed::Version;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return TParsed::Error;
  }
  return TParsed::Options;
}

}  // namespace korvane_cli
