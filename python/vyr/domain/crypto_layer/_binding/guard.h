// Module exceptions and the guarded block.
//
// A guarded block runs a body and turns any failure of the Exception family into the module's
// exception class with a fixed prefix plus str() of the failure, as
//     try: ... except Exception as e: raise ModuleError(f"<prefix>{e}")
// reads: KeyboardInterrupt and SystemExit pass, __context__ is set as the interpreter sets it,
// __cause__ only where a module asks (`from e`). Options say whether the module's own exception
// passes through unchanged and whether the failure is logged first (`logger.error(...)`).
//
// Which helper: capture (object.h) at every entry point; guarded around the part of a call the
// module's exception covers, inside it. guarded hands back an Outcome, the body's value or its
// failure already wrapped and set: return it from the entry's body as it is (no C++ throw on the
// way out), or take `.value()` to go on in C++ (which throws the failure). A body returns an
// expected failure that must stay cheap as an Outcome's failure (object.h); from a core Failure
// the guard builds the wrapped exception directly, with nothing set and fetched in between.
#pragma once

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

namespace detail {

// Replaces a failure as the guard says: `core`, a core failure not yet raised, is built straight
// into the wrapped exception (itself chained to the exception being handled, if any, as raising
// it would chain it); with `core` null, the current error is wrapped unless it is outside the
// Exception family (or, when own_passes, of the module's own class).
void wrap_failure(const Guard& guard, const Failure* core);

}  // namespace detail

// Runs `body` as a guarded block: its result (a T, or an Outcome<T>) as an Outcome<T>, or its
// failure, thrown or returned, wrapped as the guard says and set.
template <class Body>
auto guarded(const Guard& guard, Body&& body) {
  auto outcome = detail::attempt(std::forward<Body>(body));
  if (outcome.failed()) {
    detail::wrap_failure(guard, outcome.core_failure());
    outcome = PythonError{};
  }
  return outcome;
}

}  // namespace vyr::binding
