#include "guard.h"

#include <string>

#include "text.h"

namespace vyr::binding {
namespace {

// Sets the current error's __context__ to `context` (stolen), as raising inside an except block
// does.
void chain_current_error(PyObject* context) {
  PyObject* raised = PyErr_GetRaisedException();
  if (raised != nullptr) {
    PyException_SetContext(raised, context);
  } else {
    Py_DECREF(context);
  }
  PyErr_SetRaisedException(raised);
}

// logger.error(log_prefix + str(failure)). False when logging failed: that failure is then set,
// with `failure` (consumed) as its context.
bool log_failure(const Guard& guard, PyObject* failure) {
  const int status = capture_status([&] {
    Object text = check(PyObject_Str(failure));
    const Utf8 utf8(text.get());
    guard.logger->error(std::string(guard.log_prefix) + std::string(utf8.view()));
  });
  if (status == 0) return true;
  chain_current_error(failure);
  return false;
}

// error_class(prefix + text): the module's exception for a failure whose str() is `text`. A
// concatenation rather than a formatted text: failures are expected results of some calls, and
// formatting costs a good part of them. Null with the error set when it cannot be made.
Object replacement_for(const Guard& guard, PyObject* text) {
  const Object prefix = guard.prefix_text != nullptr ? Object::borrow(guard.prefix_text)
                                                     : Object(PyUnicode_FromString(guard.prefix));
  if (!prefix) return Object{};
  const Object message(PyUnicode_Concat(prefix.get(), text));
  if (!message) return Object{};
  return Object(PyObject_CallOneArg(guard.error_class, message.get()));
}

// Sets `replacement` as the current error, chained to `original` (stolen) as the guard says.
void raise_replacement(const Guard& guard, Object replacement, PyObject* original) noexcept {
  if (guard.with_cause) PyException_SetCause(replacement.get(), Py_NewRef(original));
  PyException_SetContext(replacement.get(), original);  // steals `original`
  PyErr_SetRaisedException(replacement.release());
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

void wrap_current_error(const Guard& guard) {
  PyObject* value = PyErr_GetRaisedException();
  if (value == nullptr) return;
  const bool wrap = PyErr_GivenExceptionMatches(value, PyExc_Exception) &&
                    !(guard.own_passes && PyErr_GivenExceptionMatches(value, guard.error_class));
  if (!wrap) {
    PyErr_SetRaisedException(value);
    return;
  }

  if (guard.logger != nullptr && !log_failure(guard, value)) return;

  Object text(PyObject_Str(value));
  Object replacement = text ? replacement_for(guard, text.get()) : Object{};
  if (!replacement) {
    // The failure of building the message is what the caller sees, chained to the original.
    chain_current_error(value);
    return;
  }
  raise_replacement(guard, std::move(replacement), value);
}

void raise_wrapped(const Guard& guard, const Failure& failure) {
  PyObject* const type = error_type_for(failure.kind);
  // Logging reads the failure first, and the interpreter words its operations' failures: the
  // general path.
  if (guard.logger != nullptr || failure.operation.kind != Operation::Kind::none ||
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
  Object replacement = replacement_for(guard, text.get());
  if (!replacement) {
    // The failure of building the message is what the caller sees, chained to the original.
    chain_current_error(original.release());
    return;
  }
  raise_replacement(guard, std::move(replacement), original.release());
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
