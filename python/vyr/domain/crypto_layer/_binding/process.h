// Operating-system tools run from a module as `subprocess.check_output` runs them, one call per
// run.
//
// A tool run has a time limit, and at it the whole of what the tool started is ended:
// check_output kills only its direct child, so a hung tool's own children would run on, adopted
// by init. While the module's `subprocess.check_output` is the library's own, the tool therefore
// runs as check_output runs it but in a session of its own (POSIX), and its process group is
// ended before the tool is killed and reaped; on Windows, which has no process groups, taskkill
// ends the tool's tree. That run is Python (kOwnSessionRun in process.cpp), so its `with`, `try`
// and `raise` are the interpreter's own. A stand-in check_output is called instead, with the
// arguments and keywords the library's would get: callers and tests stand in for the tools.
//
// Every helper is used with the GIL held.
#pragma once

#include "object.h"
#include "vyr/hardware_chains.h"

namespace vyr::binding {

// A Python error taken out of the interpreter's error indicator, so that other code can run
// while it is held; `raise_again` sets it again, the holder's end drops it.
class HeldError {
 public:
  HeldError() noexcept = default;
  // Takes the current error, if any.
  static HeldError take() noexcept { return HeldError(PyErr_GetRaisedException()); }
  // Takes the failure being handled (call only inside a catch block), a C++ one first set as the
  // interpreter's error as `capture` sets it.
  static HeldError take_handled() noexcept {
    set_error_from_current_exception();
    return take();
  }

  explicit operator bool() const noexcept { return static_cast<bool>(value_); }
  PyObject* get() const noexcept { return value_.get(); }  // borrowed; null when none is held
  bool matches(PyObject* type) const noexcept {
    return value_ && PyErr_GivenExceptionMatches(value_.get(), type);
  }
  // Sets it as the current error again and throws PythonError.
  [[noreturn]] void raise_again() {
    PyErr_SetRaisedException(value_.release());
    throw PythonError{};
  }

 private:
  explicit HeldError(PyObject* value) noexcept : value_(value) {}
  Object value_;
};

// What a tool run gives: its output, or the failure of the run of the Exception family (a missing
// program, the time limit, a non-zero status, a stand-in's own), taken as `except Exception as e`
// takes it. A program that is not installed is the common failure of a collector's step, and
// handing it back costs no C++ throw.
struct ToolOutput {
  Object text;  // a str
  HeldError failure;
};

// The module's tool runs. Its references live in the module's state.
class ToolRunner {
 public:
  // At the module's load: the library's check_output, and the own-session run, whose globals are
  // the module's namespace (it reads `os` there at the moment it ends a process group, as the
  // module's own code would). Throws PythonError.
  void init(PyObject* module);

  // subprocess.check_output(tool.arguments, universal_newlines=True
  // [, stderr=subprocess.STDOUT], timeout=tool.seconds) with `subprocess` as the module holds it
  // now; its failures are check_output's: FileNotFoundError, TimeoutExpired (after the process
  // group is ended; what the tool printed is lost), CalledProcessError for a non-zero status.
  // Output that is not a str fails the run with a TypeError. Failures outside the Exception
  // family (KeyboardInterrupt) and failures before the call are thrown as PythonError.
  ToolOutput run(PyObject* subprocess, const hardware::Tool& tool) const;

  template <class Visit>
  void references(Visit&& visit) {
    visit(library_check_output_);
    visit(own_session_run_);
    visit(check_output_name_);
    visit(stdout_name_);
    visit(keywords_);
    visit(keywords_merged_);
  }

 private:
  PyObject* library_check_output_ = nullptr;  // subprocess.check_output as loaded
  PyObject* own_session_run_ = nullptr;
  PyObject* check_output_name_ = nullptr;
  PyObject* stdout_name_ = nullptr;
  PyObject* keywords_ = nullptr;         // ("universal_newlines", "timeout")
  PyObject* keywords_merged_ = nullptr;  // ("universal_newlines", "stderr", "timeout")
};

}  // namespace vyr::binding
