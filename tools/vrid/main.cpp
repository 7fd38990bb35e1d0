// vrid: the desktop log viewer.
#include <QApplication>
#include <cstdio>

#include "vrid_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vrid::TVridOptions options = vrid::ParseVridOptions(args);
  if (options.Help || !options.Error.empty()) {
    if (!options.Error.empty()) std::fprintf(stderr, "vrid: %s\n", options.Error.c_str());
    std::fputs(vrid::VridUsage().c_str(), stderr);
    return options.Help ? 0 : 2;
  }
  QApplication app(argc, argv);
  return 0;
}
