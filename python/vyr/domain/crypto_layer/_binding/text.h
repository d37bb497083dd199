// Text in and out: a str's UTF-8 with "surrogatepass", and str objects decoded the same way.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "object.h"
#include "vyr/secret.h"

namespace vyr::binding {

// The UTF-8 bytes of a str with "surrogatepass": a view of the object's own buffer when it is
// ASCII, otherwise an encoding of its code points (a lone surrogate becomes its three-byte
// form), held inline for short texts. A text whose UTF-8 may reach kReleaseGilBytes is encoded
// with the GIL released (a reference to the str is held meanwhile): other threads may run during
// construction, as during any call into the interpreter, so hold no borrowed reference across it.
// The encoding is a copy of what may be a secret (a key, a plaintext): it is wiped when it goes.
// The str must outlive the view. Neither copied nor moved: the view may point into the object's own
// buffer or into this object, so a copy would dangle; keep it a named local.
class Utf8 {
 public:
  explicit Utf8(PyObject* str);
  ~Utf8();
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  Utf8(Utf8&&) = delete;
  Utf8& operator=(Utf8&&) = delete;

  std::string_view view() const noexcept { return view_; }

 private:
  // Short texts (names, labels, a line of Chinese) need no allocation.
  static constexpr std::size_t kInlineBytes = 256;

  SecretBuffer<kInlineBytes> copy_;  // written by the encoder, never read before
  std::string_view view_;
};

// Calls visit(units, count) with a str's code units as the core's encoder takes them: a pointer
// to Py_UCS1, Py_UCS2 or Py_UCS4 by the str's kind. Reads only the str's own fields, which never
// change, so it may run with the GIL released while the str is held.
template <class Visit>
decltype(auto) visit_units(PyObject* str, Visit&& visit) {
  const auto count = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
  const void* data = PyUnicode_DATA(str);
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      return visit(static_cast<const Py_UCS1*>(data), count);
    case PyUnicode_2BYTE_KIND:
      return visit(static_cast<const Py_UCS2*>(data), count);
    default:
      return visit(static_cast<const Py_UCS4*>(data), count);
  }
}

// The most UTF-8 bytes a str can take: the room the core's encoder needs for it.
std::size_t utf8_room(PyObject* str) noexcept;

// sha256_hash of a str, natively: its UTF-8 ("surrogatepass") digest as a new str of 64 lower-case
// hexadecimal characters, written straight into the str; the empty text gives the empty str. ASCII
// is hashed in place, other text encoded and hashed a slice at a time (never copied whole), with
// the GIL released for long texts (a str never changes; the caller holds it). Throws PythonError.
Object digest_str(PyObject* str);

// The digest of bytes as such a str (the digest of zero bytes for none), the GIL released for
// long inputs. Throws PythonError.
Object digest_bytes_str(std::string_view bytes);

// A new str decoded from UTF-8 with "surrogatepass"; throws PythonError on failure.
Object to_str(std::string_view utf8);

// A new str decoded from a secret's UTF-8 (a decrypted plaintext), strictly: invalid UTF-8 raises
// the decoder's UnicodeDecodeError with the same message, but the bytes it carries are zero
// outside the offending ones, so neither its repr nor its args show the secret. Throws
// PythonError.
Object secret_to_str(std::string_view utf8);

// A tuple of str, one decoded as to_str decodes from each UTF-8 text; throws PythonError.
Object text_tuple(std::initializer_list<std::string_view> utf8_items);

}  // namespace vyr::binding
