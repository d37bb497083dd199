/*
 * Connects C++ failures with the interpreter's error indicator, and provides small helpers that
 * run the interpreter's own code so that results and failures read as Python's. A core failure
 * becomes an exception in one of two ways: its operation is replayed on operands of the same size
 * (set_operation_error), or its kind is mapped to a built-in class.
 * set_error_from_current_exception does the same for a caught C++ exception. unpack_into,
 * global_name and import_from first try a direct fast path, then fall back to run_source, which
 * runs text in a globals dict and trims the layer's own traceback entry. Everything here needs the
 * GIL held.
 */
#include "object.h"

#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "application.h"
#include "interpreter.h"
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
  // Reached for ErrorKind::runtime and for any value the switch does not list, so such a kind
  // reads as RuntimeError.
  return PyExc_RuntimeError;
}

bool set_operation_error(const Operation& operation) noexcept {
  using Kind = Operation::Kind;
  // Only these three kinds can be replayed; any other returns false with nothing set, and the
  // caller then uses the core's own message.
  if (operation.kind != Kind::text_index && operation.kind != Kind::text_repeat &&
      operation.kind != Kind::list_index) {
    return false;
  }
  const auto size = static_cast<Py_ssize_t>(operation.size);
  Object operand;
  if (operation.kind == Kind::list_index) {
    // Builds an operand of exactly operation.size items: size 3 and number 5 gives [None, None,
    // None][5], whose IndexError carries the interpreter's wording. PyList_New leaves its slots
    // empty, so each is filled with None, and the loop does not run if the allocation failed.
    operand = Object(PyList_New(size));
    for (Py_ssize_t i = 0; operand && i < size; ++i) {
      PyList_SET_ITEM(operand.get(), i, Py_NewRef(Py_None));
    }
  } else {
    // Builds an ASCII str of operation.size characters, all '0', so the index or repeat acts on a
    // real str of that length.
    operand = Object(PyUnicode_New(size, 127));
    if (operand) std::memset(PyUnicode_1BYTE_DATA(operand.get()), '0', operation.size);
  }
  // A failed allocation leaves its MemoryError set, and returning true keeps the caller from
  // overwriting it.
  if (!operand) return true;
  const Object number(PyLong_FromLongLong(operation.number));
  if (!number) return true;
  const Object result(operation.kind == Kind::text_repeat
                          ? PyNumber_Multiply(operand.get(), number.get())
                          : PyObject_GetItem(operand.get(), number.get()));
  // True only when the replay failed and left its exception set; if it unexpectedly succeeds, the
  // result is dropped and false lets the core's text stand.
  return !result;
}

const char* type_name(PyObject* value) noexcept {
  return value == Py_None ? "None" : Py_TYPE(value)->tp_name;
}

void set_error(PyObject* type, std::string_view utf8_message) noexcept {
  // If decoding fails, nothing is set by PyErr_SetObject, and the decoder's own error stays in the
  // indicator instead of type(message).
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

namespace {

// A core failure, returned or thrown, as the interpreter's exception.
void set_core_error(ErrorKind kind, std::string_view message, const Operation& operation) noexcept {
  // The replay is tried first; the kind-to-class mapping with the core's message applies only when
  // the replay declines.
  if (!set_operation_error(operation)) set_error(error_type_for(kind), message);
}

}  // namespace

void set_error(const Failure& failure) noexcept {
  set_core_error(failure.kind, failure.message, failure.operation);
}

void set_error_from_current_exception() noexcept {
  try {
    // Rethrows the exception being handled so the clauses below can classify it; the more specific
    // clauses come first so that each type takes its own path.
    throw;
  } catch (const PythonError&) {
    // A PythonError with an empty indicator would otherwise reach the boundary as a null result
    // with no exception; SystemError marks that mismatch.
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "native failure without an error set");
    }
  } catch (const Error& error) {
    set_core_error(error.kind(), error.what(), error.operation());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown native failure");
  }
}

void PendingError::replace_with(Object replacement, bool with_cause) noexcept {
  // SetCause steals a reference, so a new one is taken here, because exception_ must still be
  // released next as the context.
  if (with_cause) PyException_SetCause(replacement.get(), Py_NewRef(exception_.get()));
  // Releasing exception_ empties the holder, so its destructor puts nothing back.
  PyException_SetContext(replacement.get(), exception_.release());  // steals
  PyErr_SetRaisedException(replacement.release());
}

void PendingError::put_back() noexcept {
  if (!exception_) return;
  // Code run while the exception was held may have raised its own exception. That newer one stays
  // current and gets the held one as __context__, as a raise inside an except block does.
  PyObject* const newer = PyErr_GetRaisedException();
  if (newer == nullptr) {
    PyErr_SetRaisedException(exception_.release());
    return;
  }
  PyException_SetContext(newer, exception_.release());  // steals
  PyErr_SetRaisedException(newer);
}

Object call(PyObject* callable, std::initializer_list<PyObject*> args) {
  return check(PyObject_Vectorcall(callable, const_cast<PyObject* const*>(args.begin()),
                                   args.size(), nullptr));
}

namespace {

// With an error set: drops the traceback entry of the layer's own code that ran into it (the
// outermost one), so the failure reads as raised where the layer stands.
void drop_own_frame() noexcept {
  // Taking the exception clears the indicator; the holder puts it back, with its shortened
  // traceback, when it goes out of scope.
  const PendingError raised;
  if (!raised) return;
  const Object traceback(PyException_GetTraceback(raised.get()));
  if (!traceback) return;
  // tb_next skips the outermost entry. With a single entry it is None, and the traceback becomes
  // None. If the attribute read fails, its error is cleared and the traceback is left whole.
  const Object next(PyObject_GetAttrString(traceback.get(), "tb_next"));
  if (next) {
    PyException_SetTraceback(raised.get(), next.get());
  } else {
    PyErr_Clear();
  }
}

// A function running the interpreter's own `_0, _1, ... = value` for `count` names and returning
// them as a tuple, made at its first use in an interpreter.
PyObject* unpacker(std::size_t count) {
  // The slot is per interpreter and per count; once filled, later calls return the cached
  // function.
  PyObject*& function = interpreter_unpacker(count);
  if (function != nullptr) return function;
  std::string names;
  // For count 2 the source is "def unpack(value):\n    _0, _1 = value\n    return _0, _1\n".
  for (std::size_t i = 0; i < count; ++i) names += (i == 0 ? "_" : ", _") + std::to_string(i);
  // For count 1 the trailing comma makes "_0," a one-target tuple unpack: a one-item sequence is
  // required, and a 1-tuple is returned rather than the bare value.
  if (count == 1) names += ",";
  const std::string source =
      "def unpack(value):\n    " + names + " = value\n    return " + names + "\n";
  const Object globals = check(PyDict_New());
  run_source(source.c_str(), Py_file_input, globals.get());
  PyObject* made = PyDict_GetItemString(globals.get(), "unpack");
  if (made == nullptr) throw PythonError{};
  function = Py_NewRef(made);
  // The function holds its globals, which hold it: emptied, they hold nothing back, and the
  // function reads no global name.
  PyDict_Clear(globals.get());
  return function;
}

}  // namespace

Object run_source(const char* source, int start, PyObject* globals) {
  // The same dict serves as globals and locals, so top-level definitions land where callers read
  // them back.
  PyObject* result = PyRun_String(source, start, globals, globals);
  if (result == nullptr) {
    drop_own_frame();
    throw PythonError{};
  }
  return Object(result);
}

void unpack_into(PyObject* value, Object* items, std::size_t count) {
  // Only an exact tuple or list of the right length is read in place; subclasses and other lengths
  // go to the interpreter, so a 3-tuple with count 2 raises the statement's own ValueError.
  if ((PyTuple_CheckExact(value) || PyList_CheckExact(value)) &&
      Py_SIZE(value) == static_cast<Py_ssize_t>(count)) {
    PyObject** const values = PySequence_Fast_ITEMS(value);
    for (std::size_t i = 0; i < count; ++i) items[i] = Object::borrow(values[i]);
    return;
  }
  PyObject* const argument = value;
  Object unpacked(PyObject_Vectorcall(unpacker(count), &argument, 1, nullptr));
  if (!unpacked) {
    // The failing outermost entry is the unpack function's frame, dropped so the error reads as
    // raised at the caller.
    drop_own_frame();
    throw PythonError{};
  }
  for (std::size_t i = 0; i < count; ++i) {
    // A successful unpack returns a tuple of exactly count items, so every index here is in range.
    items[i] = Object::borrow(PyTuple_GET_ITEM(unpacked.get(), static_cast<Py_ssize_t>(i)));
  }
}

std::string int_text(PyObject* integer) { return std::string(DecimalText(integer).view()); }

DecimalText::DecimalText(PyObject* integer) {
  // An int that fits 64 bits is written here, without a str object in between.
  if (PyLong_CheckExact(integer)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
    // A result of -1 with an error set means failure; a genuine -1 has no error set.
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
      // A long long needs at most 20 characters, for example "-9223372036854775808", which fits
      // the 24-byte buffer; size_ is the count written.
      size_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                       digits_);
      return;
    }
    PyErr_Clear();
  }
  // Ints outside 64 bits and int subclasses take this path, so a subclass's __str__ decides the
  // text.
  Object text = check(PyObject_Str(integer));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) throw PythonError{};
  // view() picks long_ whenever it is nonempty, and otherwise the in-place digits.
  long_.assign(data, static_cast<std::size_t>(size));
}

bool is_true(PyObject* value) {
  const int truth = PyObject_IsTrue(value);
  if (truth < 0) throw PythonError{};
  return truth == 1;
}

Object global_name(PyObject* globals, PyObject* name) {
  PyObject* value = PyDict_GetItemWithError(globals, name);
  if (value == nullptr && !PyErr_Occurred()) {
    // Builtins are searched only when globals lacks the name. Each lookup tells absence (null, no
    // error) from failure (null, error set).
    value = PyDict_GetItemWithError(PyEval_GetBuiltins(), name);
    if (value == nullptr && !PyErr_Occurred()) {
      const char* text = PyUnicode_AsUTF8(name);
      if (text == nullptr) throw PythonError{};
      // Absent from both, the name itself is evaluated as an expression so that the interpreter
      // raises its own NameError.
      return run_source(text, Py_eval_input, globals);
    }
  }
  if (value == nullptr) throw PythonError{};
  return Object::borrow(value);
}

Object import_from(const char* module_name, const char* attribute) {
  Object module = check(PyImport_ImportModule(module_name));
  PyObject* value = PyObject_GetAttrString(module.get(), attribute);
  // Only AttributeError falls back: a submodule not yet imported is no attribute until the
  // from-import loads it. Other failures go on through check.
  if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return run_import_from(module_name, attribute);
  }
  return check(value);
}

Object run_import_from(const char* module_name, const char* attribute) {
  // Module "a.b" and attribute "c" give "from a.b import c".
  const std::string statement = std::string("from ") + module_name + " import " + attribute;
  const Object globals = check(PyDict_New());
  run_source(statement.c_str(), Py_file_input, globals.get());
  PyObject* value = PyDict_GetItemString(globals.get(), attribute);
  if (value == nullptr) throw PythonError{};
  // The globals dict is dropped on return, so the borrowed entry becomes a strong reference first.
  return Object::borrow(value);
}

void add_import_from(PyObject* module, const char* module_name, const char* name) {
  Object value;
  try {
    value = import_from(module_name, name);
  } catch (const PythonError&) {
    // The note is added while the error is set; the same PythonError then continues.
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
