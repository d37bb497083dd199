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

// What a tool run gives: its output, or the failure of the run of the Exception family (a missing
// program, the time limit, a non-zero status, a stand-in's own), taken as `except Exception as e`
// takes it. A program that is not installed is the common failure of a collector's step, and
// handing it back costs no C++ throw.
struct ToolOutput {
  Object text;     // a str
  Object failure;  // the exception, taken (PendingError::take)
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
