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

// An expected failure (a bad key, bad padding, bad base64) handed back as a value rather than
// thrown: a C++ throw and catch costs more than the whole successful call of a short operation.
// Functions that return one say so; `raise()` turns it into the Error it stands for.
struct Failure {
  ErrorKind kind = ErrorKind::value;
  std::string message;

  [[noreturn]] void raise() const { throw Error(kind, message); }
};

}  // namespace vyr
