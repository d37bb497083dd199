#include "object.h"

#include <charconv>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "application.h"
#include "vyr/errors.h"

namespace vyr::binding {
PyObject* error_type_for(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::value:
      return PyExc_ValueError;
    case ErrorKind::index:
      return PyExc_IndexError;
    case ErrorKind::type:
      return PyExc_TypeError;
    case ErrorKind::overflow:
      return PyExc_OverflowError;
    case ErrorKind::runtime:
      break;
  }
  return PyExc_RuntimeError;
}

const char* type_name(PyObject* value) noexcept {
  return value == Py_None ? "None" : Py_TYPE(value)->tp_name;
}

void set_error(PyObject* type, std::string_view utf8_message) noexcept {
  PyObject* message = PyUnicode_DecodeUTF8(
      utf8_message.data(), static_cast<Py_ssize_t>(utf8_message.size()), "surrogatepass");
  if (message != nullptr) {
    PyErr_SetObject(type, message);
    Py_DECREF(message);
  }
}

void raise(PyObject* type, std::string_view utf8_message) {
  set_error(type, utf8_message);
  throw PythonError{};
}

Object fail(PyObject* type, std::string_view utf8_message) noexcept {
  set_error(type, utf8_message);
  return Object{};
}

Object fail(const Failure& failure) noexcept {
  return fail(error_type_for(failure.kind), failure.message);
}

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "native failure without an error set");
    }
  } catch (const Error& error) {
    set_error(error_type_for(error.kind()), error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown native failure");
  }
}

Object call(PyObject* callable, std::initializer_list<PyObject*> args) {
  return check(PyObject_Vectorcall(callable, const_cast<PyObject* const*>(args.begin()),
                                   args.size(), nullptr));
}

void unpack_into(PyObject* value, Object* items, std::size_t count) {
  Object iterator(PyObject_GetIter(value));
  if (!iterator) {
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(value)->tp_iter == nullptr &&
        !PySequence_Check(value)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                   Py_TYPE(value)->tp_name);
    }
    throw PythonError{};
  }
  for (std::size_t i = 0; i < count; ++i) {
    items[i] = Object(PyIter_Next(iterator.get()));
    if (!items[i]) {
      if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", count,
                     i);
      }
      throw PythonError{};
    }
  }
  if (Object extra{PyIter_Next(iterator.get())}) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", count);
    throw PythonError{};
  }
  if (PyErr_Occurred()) throw PythonError{};
}

PyObject* interned(const char* name) {
  static std::unordered_map<const char*, PyObject*> names;
  const auto found = names.find(name);
  if (found != names.end()) return found->second;
  PyObject* key = PyUnicode_InternFromString(name);
  if (key == nullptr) throw PythonError{};
  names.emplace(name, key);
  return key;
}

std::string int_text(PyObject* integer) { return std::string(DecimalText(integer).view()); }

DecimalText::DecimalText(PyObject* integer) {
  // An int that fits 64 bits is written here, without a str object in between.
  if (PyLong_CheckExact(integer)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
      size_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                       digits_);
      return;
    }
    PyErr_Clear();
  }
  Object text = check(PyObject_Str(integer));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) throw PythonError{};
  long_.assign(data, static_cast<std::size_t>(size));
}

bool is_true(PyObject* value) {
  const int truth = PyObject_IsTrue(value);
  if (truth < 0) throw PythonError{};
  return truth == 1;
}

Object import_from(const char* module_name, const char* attribute) {
  Object module = check(PyImport_ImportModule(module_name));
  PyObject* value = PyObject_GetAttrString(module.get(), attribute);
  if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", attribute, module_name);
  }
  return check(value);
}

void add_import_from(PyObject* module, const char* module_name, const char* name) {
  Object value;
  try {
    value = import_from(module_name, name);
  } catch (const PythonError&) {
    note_application_import_failure(module_name, name);
    throw;
  }
  if (PyModule_AddObjectRef(module, name, value.get()) < 0) throw PythonError{};
}

void add_import(PyObject* module, const char* module_name) {
  Object value = check(PyImport_ImportModule(module_name));
  if (PyModule_AddObjectRef(module, module_name, value.get()) < 0) throw PythonError{};
}

}  // namespace vyr::binding
