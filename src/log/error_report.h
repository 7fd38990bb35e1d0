#pragma once
// The narrow edge through which lower modules report a caught fault to the process-wide
// logger: the line "context = message" at level xError.
#include <string>

namespace applog {

void ReportError(const std::string& context, const std::string& message);

}  // namespace applog
