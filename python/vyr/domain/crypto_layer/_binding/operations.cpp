/*
 * Thin wrappers, each making the single C API call for one Python operator. Each hands back an
 * owned Object, and check turns a null result into PythonError, so both result and error come from
 * the running interpreter.
 */
#include "operations.h"

namespace vyr::binding {

Object integer(long long value) { return check(PyLong_FromLongLong(value)); }

Object minus(PyObject* value, long long number) {
  const Object operand = integer(number);
  return check(PyNumber_Subtract(value, operand.get()));
}

Object plus(PyObject* value, long long number) {
  const Object operand = integer(number);
  return check(PyNumber_Add(value, operand.get()));
}

Object negative(PyObject* value) { return check(PyNumber_Negative(value)); }

Object length(PyObject* value) {
  const Py_ssize_t size = PyObject_Length(value);
  // PyObject_Length reports failure as -1 with the error set.
  if (size < 0) throw PythonError{};
  return check(PyLong_FromSsize_t(size));
}

bool at_least(PyObject* left, PyObject* right) {
  const Object result = check(PyObject_RichCompare(left, right, Py_GE));
  // A rich comparison may return any object, not just a bool, so its truth is taken as an if
  // statement would.
  return is_true(result.get());
}

Object slice_of(PyObject* value, PyObject* start, PyObject* stop) {
  const Object bounds = check(PySlice_New(start, stop, nullptr));
  return check(PyObject_GetItem(value, bounds.get()));
}

Object sum(PyObject* left, PyObject* right) { return check(PyNumber_Add(left, right)); }

}  // namespace vyr::binding
