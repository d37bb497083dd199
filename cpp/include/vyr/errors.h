// Failures raised by the core. Each carries the kind of error the interpreter would raise for the
// same fault and a text: the rule's own message, or, for a failure of one of the interpreter's
// operations (an index, a repetition), the core's description of it together with that operation,
// which a binding runs to raise the interpreter's own exception in its own words.
#pragma once

#include <cstdint>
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

// The interpreter's operation whose failure a core failure stands for. The words of such a failure
// belong to the interpreter and change between its versions, so the core does not write them: it
// says which operation failed on operands of which size, and a binding runs that very operation to
// raise the interpreter's own exception. Only sizes are kept, never the text: the failure depends
// on nothing else, and the text may be a secret.
struct Operation {
  enum class Kind : std::uint8_t {
    none,
    text_index,   // text[number], for a text of `size` code points
    list_index,   // items[number], for a list of `size` items (the fields of a split line)
    text_repeat,  // text * number, for a text of `size` code points
    key_digits,   // bytes.fromhex(key text) of a key text that is not all hexadecimal digits; the
                  // caller holds the text, `number` is the code point that is not a digit
  };
  Kind kind = Kind::none;
  std::int64_t size = 0;
  std::int64_t number = 0;
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message, Operation operation = {})
      : std::runtime_error(message), kind_(kind), operation_(operation) {}
  ErrorKind kind() const noexcept { return kind_; }
  const Operation& operation() const noexcept { return operation_; }

 private:
  ErrorKind kind_;
  Operation operation_;
};

// An expected failure (a bad key, bad padding, bad base64) handed back as a value rather than
// thrown: a C++ throw and catch costs more than the whole successful call of a short operation.
// Functions that return one say so; `raise()` turns it into the Error it stands for.
struct Failure {
  ErrorKind kind = ErrorKind::value;
  std::string message;
  Operation operation = {};

  [[noreturn]] void raise() const { throw Error(kind, message, operation); }
};

}  // namespace vyr
