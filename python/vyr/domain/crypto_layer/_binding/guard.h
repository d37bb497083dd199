// Module exceptions and the guarded block.
//
// A guarded block runs a body and turns any failure of the Exception family into the module's
// exception class with a fixed prefix plus str() of the failure, as
//     try: ... except Exception as e: raise ModuleError(f"<prefix>{e}")
// reads: KeyboardInterrupt and SystemExit pass, __context__ is set as the interpreter sets it,
// __cause__ only where a module asks (`from e`). Options say whether the module's own exception
// passes through unchanged and whether the failure is logged first (`logger.error(...)`).
#pragma once

#include <type_traits>
#include <utility>

#include "logging.h"
#include "object.h"

namespace vyr::binding {

// Creates `<module>.<name>` derived directly from Exception, with `doc` as its docstring, adds it
// to the module and returns a new reference for the module's state. Throws PythonError.
PyObject* add_error_class(PyObject* module, const char* name, const char* doc);

// Built with named options, each left out when it does not apply:
//     Guard{.error_class = state.error, .prefix = "...: ", .with_cause = true}
struct Guard {
  PyObject* error_class = nullptr;  // the module's exception class
  const char* prefix = nullptr;     // UTF-8, ends with ": "
  bool own_passes = false;          // the module's own exception leaves the block unchanged
  bool with_cause = false;          // attach the caught exception as __cause__ too
  // When set, the failure is first logged as logger.error(log_prefix + str(e)); a failure of the
  // logging itself is then what the caller sees, with e as its context.
  const ModuleLogger* logger = nullptr;
  const char* log_prefix = nullptr;
  // The prefix as a str, when the module keeps one (borrowed): a failure then does not decode it.
  PyObject* prefix_text = nullptr;
};

// With an error set: leaves KeyboardInterrupt, SystemExit and everything outside the Exception
// family untouched (and, when own_passes, the module's own class); otherwise replaces it as the
// guard says.
void wrap_current_error(const Guard& guard);

// What a guarded body hands back: its result (an empty one with the error set), or an expected
// failure as a value, which the guard raises already wrapped: no error is set and then fetched,
// normalised and read back to be wrapped.
class Outcome {
 public:
  Outcome(Object value) noexcept : value_(std::move(value)) {}  // NOLINT: implicit by design
  Outcome(Failure failure) noexcept : failure_(std::move(failure)), failed_(true) {}  // NOLINT

  Object& value() noexcept { return value_; }
  const Failure* failure() const noexcept { return failed_ ? &failure_ : nullptr; }

 private:
  Object value_;
  Failure failure_;
  bool failed_ = false;
};

// Sets the exception a guarded block raises for `failure`: the module's class with the prefix,
// whose context is the built-in exception the failure's kind maps to (itself chained to the
// exception being handled, if any), exactly as setting that exception and wrapping it would.
void raise_wrapped(const Guard& guard, const Failure& failure);

// Runs `body` as a guarded block; returns its result, or null with the wrapped error set.
template <class Body>
PyObject* guarded(const Guard& guard, Body&& body) {
  if constexpr (std::is_same_v<decltype(body()), Outcome>) {
    bool raised = false;
    PyObject* result = capture([&]() -> Object {
      Outcome outcome = body();
      if (outcome.failure() == nullptr) return std::move(outcome.value());
      raise_wrapped(guard, *outcome.failure());
      raised = true;
      return Object{};
    });
    if (result == nullptr && !raised) wrap_current_error(guard);
    return result;
  } else {
    PyObject* result = capture(std::forward<Body>(body));
    if (result == nullptr) wrap_current_error(guard);
    return result;
  }
}

// The same for a body returning a native value: returns it, or throws PythonError with the
// wrapped error set.
template <class Body>
auto guarded_value(const Guard& guard, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    if (ending_thread()) throw;
    set_error_from_current_exception();
    wrap_current_error(guard);
    throw PythonError{};
  }
}

// A verification's answer: `result` as it is, or, when it is null with a failure of the
// Exception family set (only of `only` when given), False with the failure cleared, as
//     try: ... except Exception: return False
// reads. KeyboardInterrupt and SystemExit still reach the caller.
PyObject* false_on_failure(PyObject* result, PyObject* only = nullptr) noexcept;

}  // namespace vyr::binding
