#include "late_name.h"

#include <charconv>

#include "gil.h"
#include "secret.h"
#include "text.h"
#include "vyr/digest.h"
#include "vyr/text.h"

namespace vyr::binding {
namespace {

// A replaced safe_int's result as a machine integer.
std::int64_t small_int_result(const LateName& safe_int, const Object& result) {
  if (!PyLong_Check(result.get())) {
    raise(PyExc_TypeError, std::string(safe_int.name()) + "() returned " + type_name(result.get()) +
                               ", expected int");
  }
  const long long value = PyLong_AsLongLong(result.get());
  if (value == -1 && PyErr_Occurred()) throw PythonError{};
  return value;
}

bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void LateName::bind_global(PyObject* module, const char* name) {
  PyObject* dict = PyModule_GetDict(module);
  if (dict == nullptr) throw PythonError{};
  key_ = Py_NewRef(interned(name));
  PyObject* current = PyDict_GetItemWithError(dict, key_);
  if (current == nullptr) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "module has no name '%s'", name);
    throw PythonError{};
  }
  dict_ = dict;
  original_ = Py_NewRef(current);
  name_ = name;
}

void LateName::bind_import(const char* module_name, const char* name) {
  key_ = Py_NewRef(interned(name));
  module_name_ = Py_NewRef(interned(module_name));
  name_ = name;
  module_name_text_ = module_name;
  original_ = lookup().release();
}

void LateName::bind_import_deferred(const char* module_name, const char* name, PyObject* native) {
  key_ = Py_NewRef(interned(name));
  module_name_ = Py_NewRef(interned(module_name));
  name_ = name;
  module_name_text_ = module_name;
  original_ = Py_XNewRef(native);
}

Object LateName::lookup() const {
  if (dict_ != nullptr) return global_name(dict_, key_);
  // An imported module is found in sys.modules, as the import statement finds it. The object
  // seen last time is taken as it is: it had finished loading then, so the import statement's
  // check that it is not still loading (two attribute reads) would pass again. Anything else goes
  // through the import system; a None entry stops the import statement with its own error, which
  // the import below raises.
  Object module;
  PyObject* modules = PyImport_GetModuleDict();
  if (PyDict_CheckExact(modules)) {
    PyObject* found = PyDict_GetItemWithError(modules, module_name_);
    if (found != nullptr && loaded_ != nullptr) {
      PyObject* last = nullptr;
      if (PyWeakref_GetRef(loaded_, &last) < 0) throw PythonError{};
      const Object last_loaded(last);
      if (last == found) module = Object::borrow(found);
    } else if (found == nullptr && PyErr_Occurred()) {
      throw PythonError{};
    }
  }
  if (!module) {
    module = Object(PyImport_GetModule(module_name_));
    if (!module || module.get() == Py_None) {
      if (PyErr_Occurred()) throw PythonError{};
      module = check(PyImport_Import(module_name_));
    }
    if (PyModule_CheckExact(module.get())) {
      PyObject* reference = PyWeakref_NewRef(module.get(), nullptr);
      if (reference == nullptr) throw PythonError{};
      Py_XSETREF(loaded_, reference);
    }
  }
  // A plain module's attribute is its dict's entry; a module's __getattr__ runs only for names
  // the dict lacks, and any other object answers through its own getattr.
  if (PyModule_CheckExact(module.get())) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module.get()), key_);
    if (value != nullptr) return Object::borrow(value);
    if (PyErr_Occurred()) throw PythonError{};
  }
  PyObject* value = PyObject_GetAttr(module.get(), key_);
  if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    // The statement itself then finds a submodule of that name, or raises its own ImportError.
    PyErr_Clear();
    return run_import_from(module_name_text_, name_);
  }
  return check(value);
}

namespace {

// safe_int(text) with the name's current value: computed natively while it is the original and
// the text is ASCII digits (the collaborator's contract fixes the result), otherwise called.
Object safe_int_of(const LateName& safe_int, PyObject* current, std::string_view utf8) {
  if (safe_int.is_original(current) && is_ascii_digits(utf8)) {
    if (utf8.size() <= 18) {
      long long value = 0;
      std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
      return check(PyLong_FromLongLong(value));
    }
    const std::string digits(utf8);
    return check(PyLong_FromString(digits.c_str(), nullptr, 10));
  }
  Object argument = to_str(utf8);
  return call(current, {argument.get()});
}

}  // namespace

Object call_safe_int(const LateName& safe_int, std::string_view utf8) {
  Object current = safe_int.lookup();
  return safe_int_of(safe_int, current.get(), utf8);
}

std::int64_t call_safe_int_small(const LateName& safe_int, PyObject* current,
                                 std::string_view utf8) {
  // A single digit, the common case (a weight digit), is read with no int object made.
  if (safe_int.is_original(current) && utf8.size() == 1 && utf8[0] >= '0' && utf8[0] <= '9') {
    return utf8[0] - '0';
  }
  return small_int_result(safe_int, safe_int_of(safe_int, current, utf8));
}

std::int64_t call_safe_int_small(const LateName& safe_int, std::string_view utf8) {
  Object current = safe_int.lookup();
  return call_safe_int_small(safe_int, current.get(), utf8);
}

DigestText call_digest(const LateName& sha256_hash, std::string_view utf8) {
  Object current = sha256_hash.lookup();
  if (sha256_hash.is_original(current.get())) return digest_hex(utf8);
  // The text and its digest are secrets: wiped once the function is done with them.
  const SecretStr argument(to_str(utf8));
  const SecretStr result(call(current.get(), {argument.get()}));
  if (!PyUnicode_Check(result.get())) {
    raise(PyExc_TypeError, std::string(sha256_hash.name()) + "() returned " +
                               type_name(result.get()) + ", expected str");
  }
  return std::string(Utf8(result.get()).view());
}

HeldDigest call_digest_held(const LateName& sha256_hash, std::string_view utf8) {
  HeldDigest held;
  Object current = sha256_hash.lookup();
  if (sha256_hash.is_original(current.get())) {
    held.text = without_gil(utf8.size() >= kReleaseGilBytes, [&] { return digest_hex(utf8); });
    return held;
  }
  // The text and what the replacement makes of it are secrets of the call: wiped once dropped.
  const SecretStr argument(to_str(utf8));
  const SecretStr result(call(current.get(), {argument.get()}));
  if (PyUnicode_CheckExact(result.get())) {
    held.text = std::string(Utf8(result.get()).view());
  } else {
    held.object = Object::borrow(result.get());
  }
  return held;
}

bool HeldDigest::is_short() const {
  if (!object) return text.empty() || vyr::text::length(text.view()) < vyr::kDigestLength;
  if (!is_true(object.get())) return true;
  const Py_ssize_t size = PyObject_Length(object.get());
  if (size < 0) throw PythonError{};
  return size < static_cast<Py_ssize_t>(vyr::kDigestLength);
}

Object HeldDigest::as_object() const {
  return object ? Object::borrow(object.get()) : to_str(text.view());
}

}  // namespace vyr::binding
