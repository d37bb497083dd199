// Signatures: each function's parameters and their rules, declared once.
//
// A Signature parses a METH_FASTCALL | METH_KEYWORDS call (a call whose arguments do not bind gets
// the interpreter's own TypeError), checks every argument's rule in parameter order before any
// work, and hands back the arguments (numbers already converted with int()). The text signature
// at the head of the function's docstring is built from the same table (see module.h).
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "object.h"

namespace vyr::binding {

enum class Rule : unsigned char {
  str,            // exactly str (a subclass is refused)
  optional_str,   // exactly str, or None
  dict,           // exactly dict
  optional_dict,  // exactly dict, or None
  bytes,          // exactly bytes
  integer,        // a number, converted as int() converts it (text and bytes refused)
  object,         // anything
};

struct Parameter {
  constexpr Parameter(const char* name, Rule rule, const char* default_text = nullptr) noexcept
      : name(name),
        rule(rule),
        default_text(default_text),
        length(std::char_traits<char>::length(name)) {}

  const char* name;
  Rule rule;
  const char* default_text;  // how the default reads in the text signature (null: "None")
  std::size_t length;        // of name, which a keyword's text is matched against
};

// What a parsed call holds: each argument, null where an optional one was omitted. Arguments are
// the caller's (alive for the call); converted numbers are owned here.
template <std::size_t N>
class Arguments {
 public:
  PyObject* operator[](std::size_t index) const noexcept { return values_[index]; }
  PyObject** slots() noexcept { return values_.data(); }
  Object* owned() noexcept { return owned_.data(); }

 private:
  std::array<PyObject*, N> values_{};
  std::array<Object, N> owned_;
};

// The untyped description every Signature<N> offers to the shared parser and the docstring
// builder.
struct SignatureView {
  const char* function;
  const Parameter* parameters;
  std::size_t count;
  std::size_t required;
};

// Parses a call into `values` (`count` slots) and converts per rule (numbers into `owned`).
// False with TypeError set (or the conversion's own error) on failure. Not noexcept: a
// conversion runs the caller's code, where the thread may be ended (gil.h).
bool parse_call(const SignatureView& signature, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** values, Object* owned);

// "name($<self_name>, a, b=None)\n--\n\n": the line the interpreter turns into
// __text_signature__. `self_name` is "module" for module functions, "self" or "type" for methods.
std::string text_signature(const SignatureView& signature, const char* self_name);

template <std::size_t N>
struct Signature {
  const char* function;
  std::array<Parameter, N> parameters;
  std::size_t required = N;

  SignatureView view() const noexcept {
    return SignatureView{function, parameters.data(), N, required};
  }

  bool parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Arguments<N>& out) const {
    return parse_call(view(), args, nargs, kwnames, out.slots(), out.owned());
  }
};

// The rules' checks, for arguments a function reads outside its signature. On failure they set
// TypeError("<function>() argument '<name>' must be <type>, not <actual>") and return false.
bool expect_str(PyObject* value, const char* function, const char* name) noexcept;
bool expect_bytes(PyObject* value, const char* function, const char* name) noexcept;
bool expect_dict(PyObject* value, const char* function, const char* name) noexcept;
bool expect_optional_str(PyObject* value, const char* function, const char* name) noexcept;
bool expect_optional_dict(PyObject* value, const char* function, const char* name) noexcept;

// The interpreter's integer conversion of a number (int() of an int, bool or float, and any
// object offering __index__ or __int__); text, bytes, None and other non-numbers raise
// TypeError naming the parameter. Returns a new int reference, or null with the error set.
PyObject* to_int(PyObject* value, const char* function, const char* name);

}  // namespace vyr::binding
