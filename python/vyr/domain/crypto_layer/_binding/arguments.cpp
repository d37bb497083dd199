#include "arguments.h"

#include <cstdint>
#include <cstring>

namespace vyr::binding {
namespace {

bool type_error(const char* function, const char* name, const char* expected, PyObject* value) {
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %s", function, name, expected,
               type_name(value));
  return false;
}

// Raises the interpreter's own TypeError for a call whose arguments do not bind: the same
// arguments handed to a plain Python function of this signature, made for the occasion. The
// wording and the order of the checks are the interpreter's and change between versions (3.13
// names the keyword probably meant), so they are asked, not written here. Only a mistake in the
// call's shape comes here (a wrong count, an unknown or repeated keyword, a missing argument),
// never a value the rules refuse, so the cost of compiling the function is a caller's bug's.
bool refuse_as_the_interpreter(const SignatureView& signature, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames) {
  std::string source = "def refused(";
  for (std::size_t i = 0; i < signature.count; ++i) {
    if (i > 0) source += ", ";
    source += signature.parameters[i].name;
    if (i >= signature.required) source += "=None";
  }
  source += "): pass\n";
  Object code(Py_CompileString(source.c_str(), "<arguments>", Py_file_input));
  if (!code) return false;
  Object globals(PyDict_New());
  if (!globals) return false;
  Object defined(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
  if (!defined) return false;
  Object function(PyMapping_GetItemString(globals.get(), "refused"));
  // The function holds its globals: emptied, they hold nothing back, so no cycle is left.
  PyDict_Clear(globals.get());
  if (!function) return false;
  // The interpreter names the function by its qualified name, as the layer's is named.
  Object name(PyUnicode_FromString(signature.function));
  if (!name || PyObject_SetAttrString(function.get(), "__qualname__", name.get()) < 0) {
    return false;
  }
  Object result(
      PyObject_Vectorcall(function.get(), args, static_cast<std::size_t>(nargs), kwnames));
  if (result) {
    // Unreachable while bind() refuses only what a Python function refuses.
    PyErr_Format(PyExc_TypeError, "%s() got arguments that do not bind", signature.function);
  }
  return false;
}

// Whether the `length` bytes at `a` and `b` are the same, for the short texts of names: a few
// word comparisons, where a call of memcmp would cost more than the comparison itself.
bool same_text(const char* a, const char* b, std::size_t length) noexcept {
  const auto word = [](const char* text) {
    std::uint64_t value;
    std::memcpy(&value, text, sizeof value);
    return value;
  };
  if (length < 8) return std::memcmp(a, b, length) == 0;
  for (std::size_t i = 0; i + 8 < length; i += 8) {
    if (word(a + i) != word(b + i)) return false;
  }
  return word(a + length - 8) == word(b + length - 8);
}

// The index of the parameter a keyword names, or `count` when none does, looked for from
// `expected` on (a keyword usually names the parameter after those given before it). Names are
// matched by their text, as the interpreter matches a keyword that is not the very name object of
// the parameter: a compact ASCII str (nearly every keyword) is compared in place, any other str
// (a subclass's instance) through the interpreter's comparison with ASCII text.
std::size_t parameter_named(const SignatureView& signature, PyObject* keyword,
                            std::size_t expected) noexcept {
  const std::size_t count = signature.count;
  if (PyUnicode_IS_COMPACT_ASCII(keyword)) {
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(keyword));
    const char* const text = reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(keyword));
    for (std::size_t n = 0, i = expected < count ? expected : 0; n < count; ++n) {
      const Parameter& parameter = signature.parameters[i];
      if (parameter.length == length && same_text(parameter.name, text, length)) return i;
      i = i + 1 < count ? i + 1 : 0;
    }
    return count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (PyUnicode_CompareWithASCIIString(keyword, signature.parameters[i].name) == 0) return i;
  }
  return count;
}

// Binds positional and keyword arguments to the parameters, as the interpreter binds a call to a
// Python function; on a wrong count, an unknown or repeated keyword, or a missing argument, the
// interpreter's own TypeError is set and false returned.
bool bind(const SignatureView& signature, PyObject* const* args, Py_ssize_t nargs,
          PyObject* kwnames, PyObject** out) {
  const std::size_t count = signature.count;
  const std::size_t required = signature.required;
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
  const auto positional = static_cast<std::size_t>(nargs);
  if (positional > count) return refuse_as_the_interpreter(signature, args, nargs, kwnames);
  for (std::size_t i = 0; i < positional; ++i) out[i] = args[i];

  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    const std::size_t slot = parameter_named(signature, PyTuple_GET_ITEM(kwnames, k),
                                             static_cast<std::size_t>(nargs + k));
    if (slot == count || out[slot] != nullptr) {
      return refuse_as_the_interpreter(signature, args, nargs, kwnames);
    }
    out[slot] = args[nargs + k];
  }
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] == nullptr) return refuse_as_the_interpreter(signature, args, nargs, kwnames);
  }
  return true;
}

}  // namespace

bool parse_call(const SignatureView& signature, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** values, Object* owned) {
  bool bound = false;
  if (capture([&] { bound = bind(signature, args, nargs, kwnames, values); }) < 0) return false;
  if (!bound) return false;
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

PyObject* to_int(PyObject* value, const char* function, const char* name) {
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
