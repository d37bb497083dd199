#include "guard.h"

#include <string>

#include "text.h"

namespace vyr::binding {
namespace {

// logger.error(log_prefix + str(failure)); a failure of the logging is left set (the holder of
// `failure` chains it as that failure's context). False when logging failed.
bool log_failure(const Guard& guard, PyObject* failure) {
  return capture([&] {
           Object text = check(PyObject_Str(failure));
           const Utf8 utf8(text.get());
           guard.logger->error(std::string(guard.log_prefix) + std::string(utf8.view()));
         }) == 0;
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

// With an error set: wraps it as the guard says, or leaves it as it is.
void wrap_current_error(const Guard& guard) {
  PendingError failure;
  if (!failure || !PyErr_GivenExceptionMatches(failure.get(), PyExc_Exception) ||
      (guard.own_passes && PyErr_GivenExceptionMatches(failure.get(), guard.error_class))) {
    return;
  }
  if (guard.logger != nullptr && !log_failure(guard, failure.get())) return;
  const Object text(PyObject_Str(failure.get()));
  Object replacement = text ? replacement_for(guard, text.get()) : Object{};
  // Unless it could not be made, whose failure is then what the caller sees, chained to this one.
  if (replacement) failure.replace_with(std::move(replacement), guard.with_cause);
}

// The wrapped exception of a core failure, built without setting the built-in exception and then
// fetching, normalising and reading it back.
void wrap_core_failure(const Guard& guard, const Failure& core) {
  PyObject* const type = error_type_for(core.kind);
  // Logging reads the failure first, and the interpreter words its operations' failures: the
  // general path.
  if (guard.logger != nullptr || core.operation.kind != Operation::Kind::none ||
      (guard.own_passes && PyErr_GivenExceptionMatches(type, guard.error_class))) {
    set_error(core);
    wrap_current_error(guard);
    return;
  }
  const Object text(PyUnicode_DecodeUTF8(
      core.message.data(), static_cast<Py_ssize_t>(core.message.size()), "surrogatepass"));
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
  PendingError failure(std::move(original));
  Object replacement = replacement_for(guard, text.get());
  if (replacement) failure.replace_with(std::move(replacement), guard.with_cause);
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

namespace detail {

void wrap_failure(const Guard& guard, const Failure* core) {
  if (core != nullptr) {
    wrap_core_failure(guard, *core);
  } else {
    wrap_current_error(guard);
  }
}

}  // namespace detail

}  // namespace vyr::binding
