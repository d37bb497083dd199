// Secrets between the interpreter and the core: verifications that compare in constant time, and
// str objects the layer makes to hold a secret.
#pragma once

#include <utility>

#include "object.h"

namespace vyr::binding {

// Whether two exact str are equal: their lengths compared as such, then every code point of both,
// in time that depends on the lengths and the str's widths (one, two or four bytes a character),
// never on the characters. Both must be exact str.
bool str_equal_in_constant_time(PyObject* left, PyObject* right) noexcept;

// `left == right` in a verification: for two exact str, True or False by
// str_equal_in_constant_time; anything else (a str subclass included) goes to the interpreter's
// `==`, whose result is returned as it is. Throws PythonError.
Object secret_equal(PyObject* left, PyObject* right);

// Wipes the characters of `str` when no one but the caller can ever see them again: an exact,
// uninterned str whose one reference is the caller's, which is about to release it.
void wipe_unshared_str(PyObject* str) noexcept;

// A str that holds a secret the layer made or was handed back (a key text for the cipher, a
// combined text for a replaced digest, a digest of either): released through wipe_unshared_str.
// A str that someone else still holds is theirs and is left as it is.
class SecretStr {
 public:
  SecretStr() noexcept = default;
  explicit SecretStr(Object str) noexcept : str_(std::move(str)) {}
  SecretStr(const SecretStr&) = delete;
  SecretStr& operator=(const SecretStr&) = delete;
  ~SecretStr() { wipe_unshared_str(str_.get()); }

  PyObject* get() const noexcept { return str_.get(); }
  // Hands the str on unwiped (it becomes a result): a new reference.
  PyObject* release() noexcept { return str_.release(); }
  explicit operator bool() const noexcept { return static_cast<bool>(str_); }

 private:
  Object str_;
};

}  // namespace vyr::binding
