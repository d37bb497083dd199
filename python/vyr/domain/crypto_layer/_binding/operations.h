// The interpreter's own operators, for a rule run on objects the native code does not serve (a
// salt that is no int, a digest that is no str): each helper is the one C API call the operator
// makes, so its result and its failure are the running interpreter's. Each throws PythonError.
#pragma once

#include "object.h"

namespace vyr::binding {

// An int object.
Object integer(long long value);

// value - number, value + number, -value.
Object minus(PyObject* value, long long number);
Object plus(PyObject* value, long long number);
Object negative(PyObject* value);

// len(value), as an int object.
Object length(PyObject* value);

// bool(left >= right).
bool at_least(PyObject* left, PyObject* right);

// value[start:stop]; a null bound is None (absent).
Object slice_of(PyObject* value, PyObject* start, PyObject* stop);

// left + right.
Object sum(PyObject* left, PyObject* right);

}  // namespace vyr::binding
