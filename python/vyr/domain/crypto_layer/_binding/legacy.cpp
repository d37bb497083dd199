/*
 * Python-facing helpers for a native extension module: turning C++ exceptions into Python errors,
 * parsing fast-call arguments with the interpreter's own messages, exact-type checks, converting
 * between str and UTF-8, wrapping a raised exception in a module's error class, reading module
 * globals late with a native fast path, and converting salts and slice bounds as the interpreter
 * would. Most helpers set a Python error and then throw PythonError; a caller that catches it
 * turns the pending state back into a Python error with set_error_from_current_exception. The
 * late-bound names must be bound at module load before any lookup, and the logger needs init
 * before log.
 */
#include "legacy.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <stdexcept>

#include "vyr/digest.h"
#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::legacy_binding {
namespace {

// None reports as "None"; any other object reports its type's tp_name, e.g. "int" for 5.
const char* type_name(PyObject* value) {
  return value == Py_None ? "None" : Py_TYPE(value)->tp_name;
}

// Always returns false, so `check(...) || type_error(...)` yields false with a TypeError set,
// worded like "f() argument 'x' must be str, not int".
bool type_error(const char* function, const char* name, const char* expected, PyObject* value) {
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %s", function, name, expected,
               type_name(value));
  return false;
}

// An empty text counts as not digits, so "" never takes a native integer path.
bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Each listed kind maps to its Python exception; runtime, and any value outside the switch, gives
// RuntimeError.
PyObject* error_type_for(ErrorKind kind) {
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

}  // namespace

// If the message cannot be decoded, the decoding error stays set instead. The function throws
// PythonError in both cases.
void raise(PyObject* type, std::string_view utf8_message) {
  PyObject* message = PyUnicode_DecodeUTF8(
      utf8_message.data(), static_cast<Py_ssize_t>(utf8_message.size()), "surrogatepass");
  if (message != nullptr) {
    PyErr_SetObject(type, message);
    Py_DECREF(message);
  }
  throw PythonError{};
}

// Must run inside a catch handler: the bare `throw;` rethrows the exception being handled.
// std::bad_alloc is caught before std::exception because it derives from it.
void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonError&) {
    // A PythonError means the error should already be set; a SystemError stops Python seeing a
    // failure with no exception.
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "native failure without an error set");
    }
  } catch (const Error& error) {
    PyObject* message = PyUnicode_DecodeUTF8(
        error.what(), static_cast<Py_ssize_t>(std::strlen(error.what())), "surrogatepass");
    // When the message cannot be decoded, the decoding error is what stays set.
    if (message != nullptr) {
      PyErr_SetObject(error_type_for(error.kind()), message);
      Py_DECREF(message);
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown native failure");
  }
}

// ---------------------------------------------------------------------------------------------
// Arguments

bool parse_arguments(const char* function, const char* const* names, std::size_t count,
                     std::size_t required, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject** out) {
  // Without interned names, keywords are matched by text comparison alone.
  return parse_arguments(function, names, nullptr, count, required, args, nargs, kwnames, out);
}

// Precondition: `out` holds `count` slots, all null, because a slot that is already filled counts
// as a duplicate. The first `required` names are required. Keyword values follow the positional
// ones in `args`, as the vectorcall convention lays them out.
bool parse_arguments(const char* function, const char* const* names, PyObject* const* interned,
                     std::size_t count, std::size_t required, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  const auto positional = static_cast<std::size_t>(nargs);
  // For example, count 2, required 2 and three arguments give "f() takes 2 positional arguments
  // but 3 were given"; required 1 and count 3 give "from 1 to 3".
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
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::size_t slot = count;
    // A pointer match against the interned names comes first. An equal but distinct str falls
    // through to the text comparison below.
    if (interned != nullptr) {
      for (std::size_t i = 0; i < count; ++i) {
        if (keyword == interned[i]) {
          slot = i;
          break;
        }
      }
    }
    // This loop runs only while no slot has been found.
    for (std::size_t i = 0; slot == count && i < count; ++i) {
      if (PyUnicode_CompareWithASCIIString(keyword, names[i]) == 0) slot = i;
    }
    if (slot == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                   keyword);
      return false;
    }
    // The slot was already filled, either by a positional argument or by an earlier keyword.
    if (out[slot] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                   names[slot]);
      return false;
    }
    out[slot] = args[nargs + k];
  }

  // Only the required slots are checked; optional ones may stay null.
  std::string missing;
  std::size_t missing_count = 0;
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] != nullptr) continue;
    if (!missing.empty()) missing += ", ";
    missing += "'";
    missing += names[i];
    missing += "'";
    ++missing_count;
  }
  if (missing_count > 0) {
    if (missing_count > 1) {
      // The interpreter writes "'a', 'b' and 'c'".
      const std::size_t last_comma = missing.rfind(", ");
      // "'a', 'b', 'c'" becomes "'a', 'b' and 'c'", and two names become "'a' and 'b'".
      missing.replace(last_comma, 2, " and ");
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function,
                 missing_count, missing_count == 1 ? "" : "s", missing.c_str());
    return false;
  }
  return true;
}

bool parse_texts_then_dict(const char* function, const char* const* names, std::size_t count,
                           PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                           PyObject** out) {
  // Clears `out` first, as parse_arguments requires. Every name is required; all arguments but the
  // last must be exact str, and the last an exact dict.
  std::fill(out, out + count, nullptr);
  if (!parse_arguments(function, names, count, count, args, nargs, kwnames, out)) return false;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (!expect_str(out[i], function, names[i])) return false;
  }
  return expect_dict(out[count - 1], function, names[count - 1]);
}

bool expect_str(PyObject* value, const char* function, const char* name) {
  // These checks accept only exact types, so a str subclass is refused here.
  return PyUnicode_CheckExact(value) || type_error(function, name, "str", value);
}

bool expect_bytes(PyObject* value, const char* function, const char* name) {
  return PyBytes_CheckExact(value) || type_error(function, name, "bytes", value);
}

bool expect_dict(PyObject* value, const char* function, const char* name) {
  return PyDict_CheckExact(value) || type_error(function, name, "dict", value);
}

bool expect_optional_str(PyObject* value, const char* function, const char* name) {
  return value == Py_None || PyUnicode_CheckExact(value) ||
         type_error(function, name, "str or None", value);
}

bool expect_optional_dict(PyObject* value, const char* function, const char* name) {
  return value == Py_None || PyDict_CheckExact(value) ||
         type_error(function, name, "dict or None", value);
}

PyObject* to_int(PyObject* value, const char* function, const char* name) {
  // Returns a new reference, or null with TypeError set. For example, True becomes 1 and 2.7
  // becomes 2 through PyNumber_Long, while "3" is refused.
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

// Behaves like `a, b, c = value`: `items` gets `count` objects, or the function throws
// PythonError. The function reads at most count + 1 items.
void unpack_into(PyObject* value, Object* items, std::size_t count) {
  Object iterator(PyObject_GetIter(value));
  if (!iterator) {
    // Only a truly non-iterable object is reworded; a TypeError raised by an __iter__ is kept.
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
      // PyIter_Next returns null with no error when the iterator is exhausted; for example,
      // expecting 3 and getting 2 reads "expected 3, got 2".
      if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", count,
                     i);
      }
      throw PythonError{};
    }
  }
  // One more item is read to detect extras. A null here may be an error raised by the iterator,
  // which is checked below.
  if (Object extra{PyIter_Next(iterator.get())}) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", count);
    throw PythonError{};
  }
  if (PyErr_Occurred()) throw PythonError{};
}

std::string int_text(PyObject* integer) {
  // Uses str(), so an int subclass with its own __str__ gives that text.
  Object text = check(PyObject_Str(integer));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) throw PythonError{};
  return std::string(data, static_cast<std::size_t>(size));
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// Writes the UTF-8 form of `length` code points to `out`, which has room for four bytes each;
// returns the end of what was written.
template <class Unit>
char* encode_utf8(const Unit* units, Py_ssize_t length, char* out) {
  for (Py_ssize_t i = 0; i < length; ++i) {
    const auto code_point = static_cast<std::uint32_t>(units[i]);
    // For example, U+00E9 encodes as 0xC3 0xA9: 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
    if (code_point < 0x80) {
      *out++ = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      *out++ = static_cast<char>(0xC0 | (code_point >> 6));
      *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      // Surrogates take this branch too: "surrogatepass" writes them as three bytes.
      *out++ = static_cast<char>(0xE0 | (code_point >> 12));
      *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (code_point >> 18));
      *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }
  return out;
}

}  // namespace

// An ASCII str is viewed in place, in the str's own buffer, so the view is valid only while `str`
// lives. Other text is encoded into owned_.
Utf8::Utf8(PyObject* str) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const void* data = PyUnicode_DATA(str);
  if (PyUnicode_IS_ASCII(str)) {
    view_ = std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return;
  }
  // One byte of the 1-byte kind needs at most two bytes of UTF-8, of the 2-byte kind three.
  const int kind = PyUnicode_KIND(str);
  // Ten characters of the 2-byte kind reserve 30 bytes, and the buffer is then cut to what was
  // written.
  owned_.resize(static_cast<std::size_t>(length) *
                static_cast<std::size_t>(kind == 4 ? 4 : kind + 1));
  char* const begin = owned_.data();
  char* end = nullptr;
  if (kind == PyUnicode_1BYTE_KIND) {
    end = encode_utf8(static_cast<const Py_UCS1*>(data), length, begin);
  } else if (kind == PyUnicode_2BYTE_KIND) {
    end = encode_utf8(static_cast<const Py_UCS2*>(data), length, begin);
  } else {
    end = encode_utf8(static_cast<const Py_UCS4*>(data), length, begin);
  }
  owned_.resize(static_cast<std::size_t>(end - begin));
  // From here the view refers to owned_, not to the str.
  view_ = owned_;
}

Object to_str(std::string_view utf8) {
  // Most texts here are hex digests and their cuts: ASCII is copied straight into a new str.
  if (vyr::text::is_ascii(utf8)) {
    // A maxchar of 127 makes a compact ASCII str with one byte per character, which the memcpy
    // fills.
    Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127));
    std::memcpy(PyUnicode_DATA(text.get()), utf8.data(), utf8.size());
    return text;
  }
  // "surrogatepass" lets lone surrogates written by Utf8 come back as the same code points.
  return check(
      PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
}

Object text_tuple(std::initializer_list<std::string_view> utf8_items) {
  Object tuple = check(PyTuple_New(static_cast<Py_ssize_t>(utf8_items.size())));
  Py_ssize_t index = 0;
  for (std::string_view item : utf8_items) {
    // PyTuple_SET_ITEM takes over the reference that release hands it.
    PyTuple_SET_ITEM(tuple.get(), index++, to_str(item).release());
  }
  return tuple;
}

// ---------------------------------------------------------------------------------------------
// Exceptions and guarded blocks

PyObject* new_error_class(PyObject* module, const char* name, const char* doc) {
  // Builds the qualified name, e.g. module "m" with name "Error" gives "m.Error". The new class
  // derives from Exception.
  const char* module_name = PyModule_GetName(module);
  if (module_name == nullptr) return nullptr;
  const std::string qualified = std::string(module_name) + "." + name;
  PyObject* error_class =
      PyErr_NewExceptionWithDoc(qualified.c_str(), doc, PyExc_Exception, nullptr);
  if (error_class == nullptr) return nullptr;
  // PyModule_AddObject takes the reference only on success, so a failure drops it here. On success
  // the returned pointer is the reference the module holds.
  if (PyModule_AddObject(module, name, error_class) < 0) {
    Py_DECREF(error_class);
    return nullptr;
  }
  return error_class;
}

// Leaves the error unchanged when it does not derive from Exception (e.g. KeyboardInterrupt), or
// when it is the guard's own class and own_passes is set. Otherwise it raises
// guard.error_class(prefix + str(error)), chained to the original error.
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
  // The fetched traceback is attached to the exception object so that it survives the chaining.
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(traceback);
  Py_DECREF(type);

  PyObject* replacement = nullptr;
  if (PyObject* text = PyObject_Str(value)) {
    PyObject* message = PyUnicode_FromFormat("%s%U", guard.prefix, text);
    Py_DECREF(text);
    if (message != nullptr) {
      replacement = PyObject_CallOneArg(guard.error_class, message);
      Py_DECREF(message);
    }
  }
  // If str(), the formatting or the class call fails, that new error is raised instead, with the
  // original as its context.
  if (replacement == nullptr) {
    // The failure of building the message is what the caller sees, chained to the original.
    PyObject* new_type = nullptr;
    PyObject* new_value = nullptr;
    PyObject* new_traceback = nullptr;
    PyErr_Fetch(&new_type, &new_value, &new_traceback);
    PyErr_NormalizeException(&new_type, &new_value, &new_traceback);
    // PyException_SetContext takes over the reference to `value`.
    PyException_SetContext(new_value, value);
    PyErr_Restore(new_type, new_value, new_traceback);
    return;
  }
  // SetCause takes over a reference, so a new one is made, leaving `value` for SetContext.
  if (guard.with_cause) PyException_SetCause(replacement, Py_NewRef(value));
  PyException_SetContext(replacement, value);  // steals `value`
  // The replacement starts with no traceback of its own; PyErr_Restore takes over both references.
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(replacement))), replacement, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Late-bound names

bool ModuleName::bind(PyObject* module, const char* name) noexcept {
  // Unlike a lookup, binding fails with ImportError when the name is missing; the dict is kept
  // with a strong reference.
  PyObject* dict = PyModule_GetDict(module);
  PyObject* current = dict == nullptr ? nullptr : PyDict_GetItemString(dict, name);
  if (current == nullptr) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "module has no name '%s'", name);
    return false;
  }
  // The key is interned once, so each lookup uses a cached hash.
  key_ = PyUnicode_InternFromString(name);
  if (key_ == nullptr) return false;
  dict_ = Py_NewRef(dict);
  original_ = Py_NewRef(current);
  name_ = name;
  return true;
}

Object ModuleName::lookup() const {
  // Each call rereads the module dict, so rebinding the name from Python takes effect at the next
  // call. There is no fallback to builtins: a missing name raises NameError.
  PyObject* current = PyDict_GetItemWithError(dict_, key_);
  if (current == nullptr) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name_);
    throw PythonError{};
  }
  return Object::borrow(current);
}

Object call(PyObject* callable, std::initializer_list<PyObject*> args) {
  // Arguments are passed positionally in order, with no keywords. The result is a new reference,
  // or the call throws PythonError.
  return check(PyObject_Vectorcall(callable, const_cast<PyObject* const*>(args.begin()),
                                   args.size(), nullptr));
}

Object call_safe_int(const ModuleName& safe_int, std::string_view utf8) {
  Object current = safe_int.lookup();
  // Eighteen digits always fit in a long long, so from_chars cannot fail here; for example, "007"
  // gives 7. Longer texts are parsed by PyLong_FromString.
  if (safe_int.is_original(current.get()) && is_ascii_digits(utf8)) {
    if (utf8.size() <= 18) {
      long long value = 0;
      std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
      return check(PyLong_FromLongLong(value));
    }
    const std::string digits(utf8);
    return check(PyLong_FromString(digits.c_str(), nullptr, 10));
  }
  Object argument = to_str(utf8);
  return call(current.get(), {argument.get()});
}

std::int64_t call_safe_int_small(const ModuleName& safe_int, std::string_view utf8) {
  // A result such as 2**70 passes the int check but raises OverflowError in PyLong_AsLongLong.
  Object result = call_safe_int(safe_int, utf8);
  if (!PyLong_Check(result.get())) {
    raise(PyExc_TypeError, std::string(safe_int.name()) + "() returned " + type_name(result.get()) +
                               ", expected int");
  }
  const long long value = PyLong_AsLongLong(result.get());
  // -1 is a valid value; it is a failure only when an error is set.
  if (value == -1 && PyErr_Occurred()) throw PythonError{};
  return value;
}

std::string call_digest(const ModuleName& sha256_hash, std::string_view utf8) {
  Object current = sha256_hash.lookup();
  // The native digest is used only while the name holds its original object. A replacement must
  // return a str, and a subclass is accepted.
  if (sha256_hash.is_original(current.get())) return digest_text(utf8);
  Object argument = to_str(utf8);
  Object result = call(current.get(), {argument.get()});
  if (!PyUnicode_Check(result.get())) {
    raise(PyExc_TypeError, std::string(sha256_hash.name()) + "() returned " +
                               type_name(result.get()) + ", expected str");
  }
  return std::string(Utf8(result.get()).view());
}

std::string call_digest_for_cut(const ModuleName& sha256_hash, std::string_view utf8,
                                bool length_tested) {
  Object current = sha256_hash.lookup();
  // The guard's flag is the size test, so a short text is hashed without releasing the GIL.
  if (sha256_hash.is_original(current.get())) {
    AllowThreads unlocked(utf8.size() >= kReleaseGilBytes);
    return digest_text(utf8);
  }
  Object argument = to_str(utf8);
  Object result = call(current.get(), {argument.get()});
  // A str result, subclasses included, is returned as UTF-8. Every other result ends in a
  // TypeError below, after the checks that may return first.
  if (PyUnicode_Check(result.get())) return std::string(Utf8(result.get()).view());
  if (length_tested) {
    // These checks reproduce `not digest or len(digest) < 64`: a falsy or short result gives empty
    // text, e.g. 32 bytes. A list of 64 items goes on to the TypeError.
    const int truth = PyObject_IsTrue(result.get());
    if (truth < 0) throw PythonError{};
    if (truth == 0) return {};
    const Py_ssize_t size = PyObject_Length(result.get());
    if (size < 0) throw PythonError{};
    if (size < 64) return {};
  } else {
    // Without the length test, a result that cannot be indexed fails as slicing it would. A result
    // that can be indexed still gets the "expected str" error.
    PyTypeObject* type = Py_TYPE(result.get());
    const bool subscriptable = (type->tp_as_mapping && type->tp_as_mapping->mp_subscript) ||
                               (type->tp_as_sequence && type->tp_as_sequence->sq_item);
    if (!subscriptable) {
      raise(PyExc_TypeError, std::string("'") + type->tp_name + "' object is not subscriptable");
    }
  }
  raise(PyExc_TypeError, std::string(sha256_hash.name()) + "() returned " +
                             type_name(result.get()) + ", expected str");
}

// ---------------------------------------------------------------------------------------------
// Salts

namespace {

PyObject* salt_key(int number) {
  // Interned keys are cached for the life of the process. `number` must be 0 to 10, the size of
  // this table.
  static PyObject* keys[11] = {};
  if (keys[number] == nullptr) {
    keys[number] = PyUnicode_InternFromString(("salt" + std::to_string(number)).c_str());
    if (keys[number] == nullptr) throw PythonError{};
  }
  return keys[number];
}

// An exact int that fits in 64 bits, read without the generic __index__ protocol: salts are
// nearly always such ints, and the protocol costs more than the rest of a salt's handling.
bool small_exact_int(PyObject* value, std::int64_t& number) {
  // bool is not an exact int, so True takes the generic path.
  if (!PyLong_CheckExact(value)) return false;
  int overflow = 0;
  number = PyLong_AsLongLongAndOverflow(value, &overflow);
  return overflow == 0;
}

// A slice bound as the interpreter converts it: clamped, or TypeError without __index__.
std::int64_t slice_index(PyObject* bound) {
  std::int64_t number = 0;
  if (small_exact_int(bound, number)) return number;
  if (!PyIndex_Check(bound)) {
    raise(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
  }
  // With no exception type given, PyNumber_AsSsize_t clamps, as slicing does: 10**30 becomes
  // PY_SSIZE_T_MAX.
  const Py_ssize_t value = PyNumber_AsSsize_t(bound, nullptr);
  if (value == -1 && PyErr_Occurred()) throw PythonError{};
  return value;
}

std::int64_t saturating_add(std::int64_t value, std::int64_t offset) {
  constexpr std::int64_t kMax = PY_SSIZE_T_MAX;
  constexpr std::int64_t kMin = PY_SSIZE_T_MIN;
  // Clamps to the Py_ssize_t range: kMax - 1 plus 5 gives kMax.
  if (offset > 0 && value > kMax - offset) return kMax;
  if (offset < 0 && value < kMin - offset) return kMin;
  return value + offset;
}

}  // namespace

Object salt_value(PyObject* salts, int number) {
  // `salts` must be a dict. An absent key gives an empty Object with no error set.
  PyObject* value = PyDict_GetItemWithError(salts, salt_key(number));
  if (value == nullptr && PyErr_Occurred()) throw PythonError{};
  return Object::borrow(value);
}

Object salt_or_one(PyObject* salts, int number) {
  Object value = salt_value(salts, number);
  // Only an absent key defaults to 1; a None stored under the key is returned as it is.
  return value ? std::move(value) : check(PyLong_FromLong(1));
}

bool salt_in_range(PyObject* value) {
  // Fast path: an exact int is in range when it lies in 1..9, so 10 and 2**70 are out.
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    return overflow == 0 && number >= 1 && number <= 9;
  }
  Object one = check(PyLong_FromLong(1));
  Object nine = check(PyLong_FromLong(9));
  // Other objects are tested as `1 <= value <= 9`, each comparison's truth taken; the second runs
  // only when the first holds.
  const auto holds = [](PyObject* left, PyObject* right) {
    Object result = check(PyObject_RichCompare(left, right, Py_LE));
    const int truth = PyObject_IsTrue(result.get());
    if (truth < 0) throw PythonError{};
    return truth == 1;
  };
  return holds(one.get(), value) && holds(value, nine.get());
}

std::int64_t repeat_count(PyObject* value) {
  std::int64_t number = 0;
  // Follows `sequence * value`: 2**70 misses the fast path and raises OverflowError, and a
  // negative count is returned unchanged.
  if (small_exact_int(value, number)) return number;
  if (!PyIndex_Check(value)) {
    raise(PyExc_TypeError, std::string("can't multiply sequence by non-int of type '") +
                               Py_TYPE(value)->tp_name + "'");
  }
  const Py_ssize_t count = PyNumber_AsSsize_t(value, PyExc_OverflowError);
  if (count == -1 && PyErr_Occurred()) throw PythonError{};
  return count;
}

std::int64_t slice_start_salt(PyObject* value, long offset) {
  // A zero offset or an exact int is converted directly. Otherwise value + offset is computed in
  // Python, so the object's own __add__ or __sub__ runs. The bound is converted, then the offset
  // is taken back off with saturation; for example, a result of 7 with offset 3 gives 4.
  if (offset == 0) return slice_index(value);
  if (PyLong_CheckExact(value)) return slice_index(value);
  Object offset_object = check(PyLong_FromLong(offset < 0 ? -offset : offset));
  Object bound = check(offset < 0 ? PyNumber_Subtract(value, offset_object.get())
                                  : PyNumber_Add(value, offset_object.get()));
  return saturating_add(slice_index(bound.get()), -offset);
}

std::int64_t slice_span_salt(PyObject* value, long span) {
  // For a non-int, both the start and value + span must be valid slice bounds; the stop's value is
  // discarded, and only its errors matter.
  if (PyLong_CheckExact(value)) return slice_index(value);
  Object span_object = check(PyLong_FromLong(span));
  Object stop = check(PyNumber_Add(value, span_object.get()));
  const std::int64_t start = slice_index(value);
  slice_index(stop.get());
  return start;
}

std::int64_t slice_tail_salt(PyObject* value) {
  if (PyLong_CheckExact(value)) return slice_index(value);
  Object bound = check(PyNumber_Negative(value));
  // -value is converted and then negated back. PY_SSIZE_T_MIN has no positive counterpart, so it
  // maps to PY_SSIZE_T_MAX.
  const std::int64_t negated = slice_index(bound.get());
  return negated == PY_SSIZE_T_MIN ? PY_SSIZE_T_MAX : -negated;
}

// ---------------------------------------------------------------------------------------------
// Logging

bool ModuleLogger::init(PyObject* module) noexcept {
  // Stores logging.getLogger(<module name>) as the module's global "logger", then binds that
  // global late, so reassigning module.logger redirects later messages.
  PyObject* get_logger = import_attribute("logging", "getLogger");
  if (get_logger == nullptr) return false;
  PyObject* name = PyModule_GetNameObject(module);
  PyObject* logger = name == nullptr ? nullptr : PyObject_CallOneArg(get_logger, name);
  Py_XDECREF(name);
  Py_DECREF(get_logger);
  // PyModule_AddObject takes the logger's reference only on success; on failure it is released
  // here.
  if (logger == nullptr || PyModule_AddObject(module, "logger", logger) < 0) {
    Py_XDECREF(logger);
    return false;
  }
  return logger_.bind(module, "logger");
}

void ModuleLogger::log(const char* method, std::string_view utf8_message) const {
  // Calls logger.<method>(message), e.g. with method "warning"; the method's result is discarded.
  Object logger = logger_.lookup();
  Object message = to_str(utf8_message);
  Object method_name = check(PyUnicode_InternFromString(method));
  PyObject* args[] = {logger.get(), message.get()};
  check(PyObject_VectorcallMethod(method_name.get(), args, 2, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Module definition

PyMethodDef function_entry(const char* name, FastFunction function, const char* doc) {
  // The cast goes through void(*)() to convert between function pointer types. METH_FASTCALL |
  // METH_KEYWORDS gives the (self, args, nargs, kwnames) calling form.
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

PyObject* import_attribute(const char* module_name, const char* attribute) {
  // Returns a new reference, or null with an error set; other errors from the import or getattr
  // are kept unchanged.
  PyObject* module = PyImport_ImportModule(module_name);
  if (module == nullptr) return nullptr;
  PyObject* value = PyObject_GetAttrString(module, attribute);
  Py_DECREF(module);
  if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    // Worded as the interpreter words a failed "from module import name".
    PyErr_Clear();
    PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", attribute, module_name);
  }
  return value;
}

bool import_into(PyObject* module, const char* module_name, const char* name) {
  Object value(import_attribute(module_name, name));
  // PyModule_AddObjectRef does not take over the reference, so `value` still releases its own.
  return value && PyModule_AddObjectRef(module, name, value.get()) == 0;
}

bool import_module_into(PyObject* module, const char* module_name) {
  Object value(PyImport_ImportModule(module_name));
  // The module is stored under the name exactly as given, dots included.
  return value && PyModule_AddObjectRef(module, module_name, value.get()) == 0;
}

}  // namespace vyr::legacy_binding
