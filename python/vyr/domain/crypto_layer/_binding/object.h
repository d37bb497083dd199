// Owned references, and the one way a failure travels between C++ and the interpreter.
//
// Inside binding code a failure is a C++ exception: PythonError when the interpreter's error
// indicator already holds it, vyr::Error from the core (mapped to the interpreter's exception by
// set_error). The one exception to throwing is an expected failure whose cost matters (a wrong
// key, a text that is no base64): a body returns it as the failure of an Outcome, either a core
// vyr::Failure not yet raised or PythonError{} for one the indicator holds, and it reaches the
// boundary without a C++ throw (a throw and catch cost more than a whole short call).
//
// Every failure stops at one boundary, the helper each entry point the interpreter calls runs
// its body through; none lets a C++ exception cross into C:
//   capture(body)           the result as a new reference, or null with the error set (0 or -1
//                           for a body that returns nothing: init and exec slots)
//   capture_or_false(body)  a verification: a failure of the Exception family answers False
//   guarded(guard, body)    guard.h: a block whose failure becomes the module's exception
// PendingError holds a raised exception while other code runs, and puts it back.
//
// The end of a thread (gil.h's ending_thread) passes every such handler, and is why none of
// these entries is noexcept: a body can run Python code, where the interpreter may end the thread.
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
#include <variant>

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

// The interpreter's error indicator holds the failure: thrown through native code, or returned
// as the failure of an Outcome.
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

// Sets the exception a core failure stands for: its operation's own failure, run by the
// interpreter (set_operation_error), or else the built-in exception its kind maps to with its
// text. The one way a core failure, thrown or returned, reaches the interpreter.
void set_error(const Failure& failure) noexcept;

// Sets `type(message)` as the current error and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view utf8_message);

// The built-in exception class a core failure kind maps to.
PyObject* error_type_for(ErrorKind kind) noexcept;

// Sets the exception of the interpreter's operation that a core failure stands for (errors.h),
// by running that operation on operands of the same sizes: text[index] and text * count on a str,
// items[index] on a list. False, with nothing set, when `operation` names none the binding can run
// (or, against expectation, it does not fail here): the core's own text is then the failure's.
bool set_operation_error(const Operation& operation) noexcept;

// Turns the C++ exception being handled into the interpreter's error indicator:
// PythonError leaves it as set, vyr::Error goes through set_error as a core failure,
// std::bad_alloc becomes MemoryError, any other std::exception a RuntimeError.
// Call only from inside a catch block.
void set_error_from_current_exception() noexcept;

// A T, or an expected failure handed back as a value rather than thrown: a core Failure not yet
// raised, or PythonError{} when the indicator holds it. `value()` turns a failure into the thrown
// form. An Outcome<Object> made from an empty Object is a failure the indicator holds (a C API
// call's null result), never a value.
template <class T>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {  // NOLINT: implicit by design
    if constexpr (std::is_same_v<T, Object>) {
      if (!std::get<Object>(state_)) state_.template emplace<PythonError>();
    }
  }
  Outcome(Failure failure) noexcept : state_(std::move(failure)) {}  // NOLINT
  Outcome(PythonError) noexcept : state_(PythonError{}) {}           // NOLINT

  bool failed() const noexcept { return state_.index() != 0; }
  // The core failure not yet raised, if that is the failure held.
  const Failure* core_failure() const noexcept { return std::get_if<Failure>(&state_); }

  // The value; a failure is set (a core one raised first) and thrown as PythonError.
  T value() && {
    if (T* value = std::get_if<T>(&state_)) return std::move(*value);
    raise_failure();
    throw PythonError{};
  }

  // For the boundary: the value as a new reference, or null with the failure set.
  PyObject* release() noexcept requires std::is_same_v<T, Object> {
    if (Object* value = std::get_if<Object>(&state_)) return value->release();
    raise_failure();
    return nullptr;
  }

 private:
  // Sets a core failure as the current error; the failure is then one the indicator holds.
  void raise_failure() noexcept {
    if (const Failure* failure = core_failure()) {
      set_error(*failure);
      state_.template emplace<PythonError>();
    }
  }

  std::variant<T, Failure, PythonError> state_;
};

namespace detail {

// The value type of a body's result: T for both T and Outcome<T>.
template <class Result>
struct OutcomeValue {
  using type = Result;
};
template <class T>
struct OutcomeValue<Outcome<T>> {
  using type = T;
};

// Runs `body`: its result as an Outcome, or what it threw, set as the current error, as its
// failure.
template <class Body>
auto attempt(Body&& body) -> Outcome<typename OutcomeValue<decltype(body())>::type> {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    if (ending_thread()) throw;
    set_error_from_current_exception();
    return PythonError{};
  }
}

}  // namespace detail

// The boundary: runs `body`, and hands its result (an Object or an Outcome<Object>) to the
// interpreter as a new reference, null with the error set when it failed. For a body that returns
// nothing, 0 on success and -1 with the error set.
template <class Body>
auto capture(Body&& body) {
  using Result = decltype(body());
  if constexpr (std::is_void_v<Result>) {
    try {
      std::forward<Body>(body)();
      return 0;
    } catch (...) {
      if (ending_thread()) throw;
      set_error_from_current_exception();
      return -1;
    }
  } else {
    return detail::attempt(std::forward<Body>(body)).release();
  }
}

// A verification's boundary: capture(body), except that a failure of the Exception family (only
// of `only` when given) answers False with the failure cleared, as
//     try: ... except Exception: return False
// reads. KeyboardInterrupt and SystemExit still reach the caller.
template <class Body>
PyObject* capture_or_false(Body&& body, PyObject* only = nullptr) {
  PyObject* result = capture(std::forward<Body>(body));
  if (result != nullptr) return result;
  if (PyErr_ExceptionMatches(only != nullptr ? only : PyExc_Exception)) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  return nullptr;
}

// The interpreter's current error, taken out of the indicator while other code runs (a note
// added, a record logged, a replacement built), so that code starts with no error set; put back
// when the holder goes. A failure of that code set by then takes its place, with the held
// exception as its __context__, as a raise inside an except block does. Empty when no error was
// set.
class PendingError {
 public:
  PendingError() noexcept : exception_(PyErr_GetRaisedException()) {}
  // Holds `exception` (made, not raised) as if it had been raised and taken.
  explicit PendingError(Object exception) noexcept : exception_(std::move(exception)) {}
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;
  ~PendingError() { put_back(); }

  // Takes the current error for good: the caller owns it, nothing is put back.
  static Object take() noexcept { return Object(PyErr_GetRaisedException()); }

  explicit operator bool() const noexcept { return static_cast<bool>(exception_); }
  PyObject* get() const noexcept { return exception_.get(); }
  // Lets the held exception go: nothing is put back (an `except` that swallows it).
  void drop() noexcept { exception_ = Object{}; }

  // Sets `replacement` as the current error instead, chained to the held exception: __context__,
  // and __cause__ too when `with_cause`.
  void replace_with(Object replacement, bool with_cause) noexcept;

 private:
  void put_back() noexcept;
  Object exception_;
};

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
