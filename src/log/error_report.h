#pragma once
// The narrow edge through which lower modules (the streaming JSON writer and reader) report a
// caught fault to the process-wide logger: its error operation with the context as text, the
// message as value and level xError.
//
// Threading: callable from any thread. Failure: never throws. A report raised while another
// report is being sent on the same thread (the logger failing inside its own send) and a
// report the logger cannot take go to standard error instead, so a broken logger can never
// recurse into itself or lose the report silently.
#include <string>

namespace applog {

void ReportError(const std::string& context, const std::string& message);

}  // namespace applog
