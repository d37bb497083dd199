#include "guard.h"

#include <string>

#include "text.h"

namespace vyr::binding {
namespace {

// Sets the current error's __context__ to `context` (stolen), as raising inside an except block
// does.
void chain_current_error(PyObject* context) noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    PyException_SetContext(value, context);
  } else {
    Py_DECREF(context);
  }
  PyErr_Restore(type, value, traceback);
}

// logger.error(log_prefix + str(failure)). False when logging failed: that failure is then set,
// with `failure` (consumed) as its context.
bool log_failure(const Guard& guard, PyObject* failure) noexcept {
  const int status = capture_status([&] {
    Object text = check(PyObject_Str(failure));
    const Utf8 utf8(text.get());
    guard.logger->error(std::string(guard.log_prefix) + std::string(utf8.view()));
  });
  if (status == 0) return true;
  chain_current_error(failure);
  return false;
}

}  // namespace

PyObject* add_error_class(PyObject* module, const char* name, const char* doc) {
  const char* module_name = PyModule_GetName(module);
  if (module_name == nullptr) throw PythonError{};
  const std::string qualified = std::string(module_name) + "." + name;
  Object error_class =
      check(PyErr_NewExceptionWithDoc(qualified.c_str(), doc, PyExc_Exception, nullptr));
  if (PyModule_AddObjectRef(module, name, error_class.get()) < 0) throw PythonError{};
  return error_class.release();
}

void wrap_current_error(const Guard& guard) noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  const bool wrap = PyErr_GivenExceptionMatches(type, PyExc_Exception) &&
                    !(guard.own_passes && PyErr_GivenExceptionMatches(type, guard.error_class));
  if (!wrap) {
    PyErr_Restore(type, value, traceback);
    return;
  }
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(traceback);
  Py_DECREF(type);

  if (guard.logger != nullptr && !log_failure(guard, value)) return;

  PyObject* replacement = nullptr;
  if (PyObject* text = PyObject_Str(value)) {
    // A concatenation rather than a formatted text: failures are expected results of some calls,
    // and formatting costs a good part of them.
    PyObject* message = nullptr;
    if (guard.prefix_text != nullptr) {
      message = PyUnicode_Concat(guard.prefix_text, text);
    } else if (PyObject* prefix = PyUnicode_FromString(guard.prefix)) {
      message = PyUnicode_Concat(prefix, text);
      Py_DECREF(prefix);
    }
    Py_DECREF(text);
    if (message != nullptr) {
      replacement = PyObject_CallOneArg(guard.error_class, message);
      Py_DECREF(message);
    }
  }
  if (replacement == nullptr) {
    // The failure of building the message is what the caller sees, chained to the original.
    chain_current_error(value);
    return;
  }
  if (guard.with_cause) PyException_SetCause(replacement, Py_NewRef(value));
  PyException_SetContext(replacement, value);  // steals `value`
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(replacement))), replacement, nullptr);
}

void raise_wrapped(const Guard& guard, const Failure& failure) noexcept {
  PyObject* const type = error_type_for(failure.kind);
  // Logging reads the failure first: the general path.
  if (guard.logger != nullptr ||
      (guard.own_passes && PyErr_GivenExceptionMatches(type, guard.error_class))) {
    fail(failure);
    wrap_current_error(guard);
    return;
  }
  const Object text(PyUnicode_DecodeUTF8(
      failure.message.data(), static_cast<Py_ssize_t>(failure.message.size()), "surrogatepass"));
  if (!text) return;
  Object original(PyObject_CallOneArg(type, text.get()));
  if (!original) return;
  // As raising it would: chained to the exception being handled.
  PyObject* handled = PyErr_GetHandledException();
  if (handled != nullptr && handled != Py_None) {
    PyException_SetContext(original.get(), handled);  // steals
  } else {
    Py_XDECREF(handled);
  }
  Object message;
  if (guard.prefix_text != nullptr) {
    message = Object(PyUnicode_Concat(guard.prefix_text, text.get()));
  } else if (Object prefix{PyUnicode_FromString(guard.prefix)}) {
    message = Object(PyUnicode_Concat(prefix.get(), text.get()));
  }
  Object replacement;
  if (message) replacement = Object(PyObject_CallOneArg(guard.error_class, message.get()));
  if (!replacement) {
    // The failure of building the message is what the caller sees, chained to the original.
    chain_current_error(original.release());
    return;
  }
  if (guard.with_cause) PyException_SetCause(replacement.get(), Py_NewRef(original.get()));
  PyException_SetContext(replacement.get(), original.release());  // steals
  PyObject* const replacement_type = reinterpret_cast<PyObject*>(Py_TYPE(replacement.get()));
  PyErr_Restore(Py_NewRef(replacement_type), replacement.release(), nullptr);
}

PyObject* false_on_failure(PyObject* result, PyObject* only) noexcept {
  if (result != nullptr) return result;
  if (PyErr_ExceptionMatches(only != nullptr ? only : PyExc_Exception)) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  return nullptr;
}

}  // namespace vyr::binding
