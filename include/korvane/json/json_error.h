#pragma once
// Common base of the streaming writer's and reader's exceptions. Each nested class carries
// its qualified class name (for error lines such as the command-line checker's) and a fixed
// message; what() is the message.
//
// Ownership: an exception carries copies of its texts. Threading: none. Failure: these are the
// failures.
#include <stdexcept>
#include <string>

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class Exception : public std::runtime_error {
 public:
  // The general exception (class name "Exception") with a formatted message.
  explicit Exception(const std::string& message) : Exception("Exception", message) {}
  Exception(std::string className, const std::string& message)
      : std::runtime_error(message), FClassName(std::move(className)) {}

  const std::string& ClassName() const noexcept { return FClassName; }
  std::string Message() const { return what(); }

 private:
  std::string FClassName;
};

// Text that is not a number in the form asked for (the reader's conversions).
class EConvertError : public Exception {
 public:
  explicit EConvertError(const std::string& message) : Exception("EConvertError", message) {}
};

}  // namespace xjson

#pragma GCC visibility pop
