#include "log/error_report.h"

#include <cstdio>

namespace applog {

// Until the process-wide logger exists this goes to stderr.
void ReportError(const std::string& context, const std::string& message) {
  std::fprintf(stderr, "%s = %s\n", context.c_str(), message.c_str());
}

}  // namespace applog
