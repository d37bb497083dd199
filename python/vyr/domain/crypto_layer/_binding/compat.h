// The C API of the interpreters the layer supports (3.11 to 3.15), written against the newest:
// each call that 3.11 or 3.12 lacks is supplied here for them, from calls those versions still
// support without deprecation. Nothing else in the layer tests the interpreter's version.
//
//   PyErr_GetRaisedException / PyErr_SetRaisedException   (3.12)
//   PyWeakref_GetRef                                      (3.13)
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030C0000
// The current exception as one normalised object carrying its traceback; the indicator is
// cleared. Null when none is set.
static inline PyObject* PyErr_GetRaisedException(void) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(traceback);
  Py_DECREF(type);
  return value;
}

// Sets `exception` (stolen; null clears the indicator) as the current exception.
static inline void PyErr_SetRaisedException(PyObject* exception) {
  if (exception == nullptr) {
    PyErr_Restore(nullptr, nullptr, nullptr);
    return;
  }
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
}
#endif

#if PY_VERSION_HEX < 0x030D0000
// 1 with a strong reference to the referent in *referent, 0 (and null) when it is gone, -1 with
// an error set when `reference` is not a weak reference.
static inline int PyWeakref_GetRef(PyObject* reference, PyObject** referent) {
  if (reference == nullptr || !PyWeakref_Check(reference)) {
    *referent = nullptr;
    PyErr_BadInternalCall();
    return -1;
  }
  PyObject* object = PyWeakref_GET_OBJECT(reference);
  if (object == Py_None) {
    *referent = nullptr;
    return 0;
  }
  *referent = Py_NewRef(object);
  return 1;
}
#endif
