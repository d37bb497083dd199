// Failures raised by the core. Each carries the kind of error the interpreter would raise for the
// same fault and its exact text, so a binding can hand the caller what it expects to see.
#pragma once

#include <stdexcept>
#include <string>

namespace vyr {

enum class ErrorKind {
  value,     // a value of the right type that the rule cannot use
  index,     // a position outside a text
  type,      // an operand of the wrong kind
  overflow,  // a size beyond what can be held
  runtime,   // anything else, e.g. a failure reported by OpenSSL
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace vyr
