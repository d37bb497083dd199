#include "arguments.h"

namespace vyr::binding {
namespace {

bool type_error(const char* function, const char* name, const char* expected, PyObject* value) {
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %s", function, name, expected,
               type_name(value));
  return false;
}

// Binds positional and keyword arguments to the parameters, as the interpreter binds a call to a
// Python function: on a wrong count, an unknown or repeated keyword, or a missing argument, sets
// the interpreter's TypeError (with its usual wording) and returns false.
bool bind(const SignatureView& signature, PyObject* const* args, Py_ssize_t nargs,
          PyObject* kwnames, PyObject** out) {
  const char* const function = signature.function;
  const std::size_t count = signature.count;
  const std::size_t required = signature.required;
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
  const auto positional = static_cast<std::size_t>(nargs);
  if (positional > count) {
    if (required == count) {
      PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given",
                   function, count, count == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
    } else {
      PyErr_Format(PyExc_TypeError,
                   "%s() takes from %zu to %zu positional arguments but %zd %s given", function,
                   required, count, nargs, nargs == 1 ? "was" : "were");
    }
    return false;
  }
  for (std::size_t i = 0; i < positional; ++i) out[i] = args[i];

  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (keywords > 0 && count > 0 && signature.interned[0] == nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      if (signature.interned[i] != nullptr) continue;
      signature.interned[i] = PyUnicode_InternFromString(signature.parameters[i].name);
      if (signature.interned[i] == nullptr) return false;
    }
  }
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::size_t slot = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (keyword == signature.interned[i]) {
        slot = i;
        break;
      }
    }
    for (std::size_t i = 0; slot == count && i < count; ++i) {
      if (PyUnicode_CompareWithASCIIString(keyword, signature.parameters[i].name) == 0) slot = i;
    }
    if (slot == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                   keyword);
      return false;
    }
    if (out[slot] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                   signature.parameters[slot].name);
      return false;
    }
    out[slot] = args[nargs + k];
  }

  std::string missing;
  std::size_t missing_count = 0;
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] != nullptr) continue;
    if (!missing.empty()) missing += ", ";
    missing += "'";
    missing += signature.parameters[i].name;
    missing += "'";
    ++missing_count;
  }
  if (missing_count > 0) {
    // The interpreter writes "'a' and 'b'", and "'a', 'b', and 'c'" for three or more.
    const std::size_t last_comma = missing.rfind(", ");
    if (missing_count == 2) missing.replace(last_comma, 2, " and ");
    if (missing_count > 2) missing.insert(last_comma + 2, "and ");
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function,
                 missing_count, missing_count == 1 ? "" : "s", missing.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool parse_call(const SignatureView& signature, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** values, Object* owned) noexcept {
  try {
    if (!bind(signature, args, nargs, kwnames, values)) return false;
  } catch (...) {
    set_error_from_current_exception();
    return false;
  }
  const char* const function = signature.function;
  for (std::size_t i = 0; i < signature.count; ++i) {
    PyObject* const value = values[i];
    if (value == nullptr) continue;  // an omitted optional parameter
    const char* const name = signature.parameters[i].name;
    switch (signature.parameters[i].rule) {
      case Rule::str:
        if (!expect_str(value, function, name)) return false;
        break;
      case Rule::optional_str:
        if (!expect_optional_str(value, function, name)) return false;
        break;
      case Rule::dict:
        if (!expect_dict(value, function, name)) return false;
        break;
      case Rule::optional_dict:
        if (!expect_optional_dict(value, function, name)) return false;
        break;
      case Rule::bytes:
        if (!expect_bytes(value, function, name)) return false;
        break;
      case Rule::integer:
        owned[i] = Object(to_int(value, function, name));
        if (!owned[i]) return false;
        values[i] = owned[i].get();
        break;
      case Rule::object:
        break;
    }
  }
  return true;
}

std::string text_signature(const SignatureView& signature, const char* self_name) {
  std::string line = signature.function;
  line += "($";
  line += self_name;
  for (std::size_t i = 0; i < signature.count; ++i) {
    line += ", ";
    line += signature.parameters[i].name;
    if (i >= signature.required) {
      line += "=";
      const char* default_text = signature.parameters[i].default_text;
      line += default_text != nullptr ? default_text : "None";
    }
  }
  line += ")\n--\n\n";
  return line;
}

bool expect_str(PyObject* value, const char* function, const char* name) noexcept {
  return PyUnicode_CheckExact(value) || type_error(function, name, "str", value);
}

bool expect_bytes(PyObject* value, const char* function, const char* name) noexcept {
  return PyBytes_CheckExact(value) || type_error(function, name, "bytes", value);
}

bool expect_dict(PyObject* value, const char* function, const char* name) noexcept {
  return PyDict_CheckExact(value) || type_error(function, name, "dict", value);
}

bool expect_optional_str(PyObject* value, const char* function, const char* name) noexcept {
  return value == Py_None || PyUnicode_CheckExact(value) ||
         type_error(function, name, "str or None", value);
}

bool expect_optional_dict(PyObject* value, const char* function, const char* name) noexcept {
  return value == Py_None || PyDict_CheckExact(value) ||
         type_error(function, name, "dict or None", value);
}

PyObject* to_int(PyObject* value, const char* function, const char* name) noexcept {
  if (PyLong_CheckExact(value)) return Py_NewRef(value);
  // Text and bytes would be parsed by int(); a number parameter must not accept them.
  const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
  const bool numeric =
      number != nullptr &&
      (number->nb_index != nullptr || number->nb_int != nullptr || number->nb_float != nullptr);
  if (!numeric || PyUnicode_Check(value) || PyBytes_Check(value) || PyByteArray_Check(value)) {
    type_error(function, name, "int", value);
    return nullptr;
  }
  return PyNumber_Long(value);
}

}  // namespace vyr::binding
