#include "process.h"

#include <string>

#include "text.h"

namespace vyr::binding {
namespace {

// check_output's own run (Popen as a context manager, communicate with the time limit,
// CalledProcessError for a non-zero status), the tool leading a session of its own. At the limit,
// or on any failure while waiting (an interrupt), everything the tool started is ended before the
// tool itself: POSIX ends its process group, whose id is the tool's pid and cannot be reused
// before the tool is reaped, and a group already gone has nothing left to end; Windows runs
// taskkill while the tool still runs, so that the parent links it walks are intact, and should
// that fail the tool alone is ended.
constexpr const char kOwnSessionRun[] = R"(
def run_in_own_session(subprocess, arguments, merge_errors, seconds, windows):
    with subprocess.Popen(
        arguments,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT if merge_errors else None,
        universal_newlines=True,
        start_new_session=not windows,
    ) as process:
        try:
            output, _ = process.communicate(timeout=seconds)
        except BaseException:
            if windows:
                try:
                    subprocess.run(
                        ["taskkill", "/T", "/F", "/PID", str(process.pid)],
                        stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL,
                        timeout=5,
                    )
                except Exception:
                    pass
            else:
                import signal

                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass  # only zombies left (macOS reports those as a permission failure)
            process.kill()
            raise
        status = process.poll()
        if status:
            raise subprocess.CalledProcessError(status, process.args, output=output)
        return output
)";

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// The function kOwnSessionRun defines, with `globals` as its globals.
PyObject* define_own_session_run(PyObject* globals) {
  const Object scratch = check(PyDict_New());
  const Object code = check(Py_CompileString(kOwnSessionRun, "<tool run>", Py_file_input));
  check(PyEval_EvalCode(code.get(), scratch.get(), scratch.get()));
  const Object defined(PyMapping_GetItemString(scratch.get(), "run_in_own_session"));
  // The function defined there holds that namespace: emptied, it holds nothing back.
  PyDict_Clear(scratch.get());
  if (!defined) throw PythonError{};
  return check(PyFunction_New(PyFunction_GetCode(defined.get()), globals)).release();
}

Object argument_list(const hardware::Tool& tool) {
  Object list = check(PyList_New(static_cast<Py_ssize_t>(tool.arguments.size())));
  Py_ssize_t index = 0;
  for (std::string_view argument : tool.arguments) {
    PyList_SET_ITEM(list.get(), index++, to_str(argument).release());
  }
  return list;
}

}  // namespace

void ToolRunner::init(PyObject* module) {
  library_check_output_ = import_from("subprocess", "check_output").release();
  own_session_run_ = define_own_session_run(PyModule_GetDict(module));
  check_output_name_ = to_str("check_output").release();
  stdout_name_ = to_str("STDOUT").release();
  keywords_ = text_tuple({"universal_newlines", "timeout"}).release();
  keywords_merged_ = text_tuple({"universal_newlines", "stderr", "timeout"}).release();
}

ToolOutput ToolRunner::run(PyObject* subprocess, const hardware::Tool& tool) const {
  const Object check_output = check(PyObject_GetAttr(subprocess, check_output_name_));
  const Object arguments = argument_list(tool);
  const Object seconds = check(PyLong_FromLong(tool.seconds));
  PyObject* const merge_errors = tool.merge_errors ? Py_True : Py_False;
  Object output;
  if (check_output.get() == library_check_output_) {
    PyObject* const run_arguments[] = {subprocess, arguments.get(), merge_errors, seconds.get(),
                                       kWindowsHost ? Py_True : Py_False};
    output = Object(PyObject_Vectorcall(own_session_run_, run_arguments, 5, nullptr));
  } else if (tool.merge_errors) {
    const Object merged = check(PyObject_GetAttr(subprocess, stdout_name_));
    PyObject* const call_arguments[] = {arguments.get(), Py_True, merged.get(), seconds.get()};
    output = Object(PyObject_Vectorcall(check_output.get(), call_arguments, 1, keywords_merged_));
  } else {
    PyObject* const call_arguments[] = {arguments.get(), Py_True, seconds.get()};
    output = Object(PyObject_Vectorcall(check_output.get(), call_arguments, 1, keywords_));
  }
  if (output && !PyUnicode_Check(output.get())) {
    PyErr_Format(PyExc_TypeError, "check_output() output must be str, not %s",
                 Py_TYPE(output.get())->tp_name);
    output = Object{};
  }
  if (output) return {std::move(output), {}};
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw PythonError{};
  return {Object{}, PendingError::take()};
}

}  // namespace vyr::binding
