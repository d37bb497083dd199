// Owned references, and the hand-over of failures between C++ and the interpreter.
//
// A native failure is either a PythonError (the interpreter's error indicator already holds it)
// or a C++ exception that set_error_from_current_exception maps to the matching built-in
// exception. `capture` is the one place where C++ exceptions stop: every entry point the
// interpreter calls runs its body through it (or through `guarded`), so none crosses into C. The
// end of a thread (gil.h's ending_thread) passes every such handler, and is why none of these
// entries is noexcept: a body can run Python code, where the interpreter may end the thread.
//
// Every helper here is used with the GIL held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "compat.h"
#include "gil.h"
#include "vyr/errors.h"

namespace vyr::binding {

// An owned (strong) reference; null when empty.
class Object {
 public:
  Object() noexcept = default;
  explicit Object(PyObject* owned) noexcept : object_(owned) {}
  static Object borrow(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return Object(borrowed);
  }
  Object(Object&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Object& operator=(Object&& other) noexcept {
    if (this != &other) {
      PyObject* old = std::exchange(object_, std::exchange(other.object_, nullptr));
      Py_XDECREF(old);
    }
    return *this;
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

// Thrown through native code when the interpreter's error indicator already holds the failure.
struct PythonError {};

// Takes ownership of a new reference, throwing PythonError when it is null.
inline Object check(PyObject* new_reference) {
  if (new_reference == nullptr) throw PythonError{};
  return Object(new_reference);
}

// The name the interpreter gives a value's type in messages ("None" for None).
const char* type_name(PyObject* value) noexcept;

// Sets `type(message)` as the current error (message decoded with "surrogatepass").
void set_error(PyObject* type, std::string_view utf8_message) noexcept;

// Sets `type(message)` as the current error and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view utf8_message);

// An expected failure handed on as a value, with no C++ throw: sets `type(message)` (or the
// built-in exception a core Failure's kind maps to) and returns an empty Object. A body run by
// `capture` or `guarded` returns it as it is; the empty result is the failure, and the guard
// wraps it like any other.
Object fail(PyObject* type, std::string_view utf8_message) noexcept;
Object fail(const Failure& failure) noexcept;

// The built-in exception class a core failure kind maps to.
PyObject* error_type_for(ErrorKind kind) noexcept;

// Sets the exception of the interpreter's operation that a core failure stands for (errors.h),
// by running that operation on operands of the same sizes: text[index] and text * count on a str,
// items[index] on a list. False, with nothing set, when `operation` names none the binding can run
// (or, against expectation, it does not fail here): the core's own text is then the failure's.
bool set_operation_error(const Operation& operation) noexcept;

// Turns the C++ exception being handled into the interpreter's error indicator:
// PythonError leaves it as set, vyr::Error standing for an operation of the interpreter's is that
// operation's own failure, any other maps its kind (value -> ValueError, index -> IndexError,
// type -> TypeError, overflow -> OverflowError, runtime -> RuntimeError) with its text,
// std::bad_alloc becomes MemoryError, any other std::exception a RuntimeError.
// Call only from inside a catch block.
void set_error_from_current_exception() noexcept;

// Runs `body` (returning a new reference or Object); any C++ failure becomes the interpreter's
// error indicator and the result is null.
template <class Body>
PyObject* capture(Body&& body) {
  try {
    if constexpr (std::is_same_v<decltype(body()), Object>) {
      return body().release();
    } else {
      return body();
    }
  } catch (...) {
    if (ending_thread()) throw;
    set_error_from_current_exception();
    return nullptr;
  }
}

// The same for a body that returns nothing: 0 on success, -1 with the error set.
template <class Body>
int capture_status(Body&& body) {
  try {
    body();
    return 0;
  } catch (...) {
    if (ending_thread()) throw;
    set_error_from_current_exception();
    return -1;
  }
}

// Calls `callable(*args)`; throws PythonError on failure.
Object call(PyObject* callable, std::initializer_list<PyObject*> args);

// `a, b, ... = value` for exactly `count` items. An exact tuple or list of that length is read in
// place; anything else is unpacked by the interpreter's own unpacking statement, so its failures
// are that statement's (their words differ between versions). Throws PythonError.
void unpack_into(PyObject* value, Object* items, std::size_t count);

template <std::size_t N>
std::array<Object, N> unpack(PyObject* value) {
  std::array<Object, N> items;
  unpack_into(value, items.data(), N);
  return items;
}

// A name of the layer's own as an interned str of the running interpreter (borrowed: it lives
// as long as that interpreter): attribute names, keyword names and dict keys read on every call,
// where a str made from a C string each time is hashed and interned each time. `name` must be a
// string literal or text of static storage: its address identifies it. This is the layer's one
// way to hold such a name; each interpreter has its own (see object.cpp). Throws PythonError.
PyObject* interned(const char* name);
// interned() of `count` names at once, into `out`, for a caller that reads several on one call:
// the running interpreter's names are found once. Throws PythonError.
void interned(const char* const* names, PyObject** out, std::size_t count);

// Decimal text of an int object (str(n)); throws PythonError on failure.
std::string int_text(PyObject* integer);

// The same, written in place when the int fits 64 bits (a weight is read on every derivation).
class DecimalText {
 public:
  explicit DecimalText(PyObject* integer);
  DecimalText(const DecimalText&) = delete;
  DecimalText& operator=(const DecimalText&) = delete;
  std::string_view view() const noexcept {
    return long_.empty() ? std::string_view(digits_, size_) : std::string_view(long_);
  }

 private:
  char digits_[24];
  std::size_t size_ = 0;
  std::string long_;
};

// The truth of `value` as `if value:` tests it; throws PythonError.
bool is_true(PyObject* value);

// Runs `source` (Py_file_input or Py_eval_input) in the namespace `globals`, the interpreter's
// own statement or expression; its failure is raised without the frame of `source` itself in its
// traceback, as if the caller had run it. Throws PythonError.
Object run_source(const char* source, int start, PyObject* globals);

// `name` as code of the module whose namespace is `globals` reads it: its global, else the
// builtin. Absent from both, the interpreter's own name lookup runs and raises its NameError.
// Throws PythonError.
Object global_name(PyObject* globals, PyObject* name);

// `from <module_name> import <attribute>`: the module's attribute, read directly while it has it;
// otherwise the interpreter's own statement runs, which finds a submodule or raises its
// ImportError. Throws PythonError.
Object import_from(const char* module_name, const char* attribute);

// The interpreter's own `from <module_name> import <attribute>` statement, run as it is.
Object run_import_from(const char* module_name, const char* attribute);

// `from <module_name> import <name>` into the module's namespace; throws PythonError. A failed
// import of one of the application's modules gains a note saying so (application.h).
void add_import_from(PyObject* module, const char* module_name, const char* name);

// `import <module_name>` into the module's namespace under that name; throws PythonError.
void add_import(PyObject* module, const char* module_name);

}  // namespace vyr::binding
