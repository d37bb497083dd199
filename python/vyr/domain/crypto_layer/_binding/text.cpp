#include "text.h"

#include <cstdint>
#include <cstring>

#include "gil.h"
#include "vyr/digest.h"
#include "vyr/text.h"
#include "vyr/utf8_encoder.h"

namespace vyr::binding {

std::size_t utf8_room(PyObject* str) noexcept {
  return visit_units(str, []<class Unit>(const Unit*, std::size_t count) {
    return count * vyr::text::kMaxUtf8PerUnit<Unit>;
  });
}

Utf8::Utf8(PyObject* str) {
  if (PyUnicode_IS_ASCII(str)) {
    view_ = std::string_view(static_cast<const char*>(PyUnicode_DATA(str)),
                             static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
    return;
  }
  copy_.resize(utf8_room(str));
  char* const begin = copy_.chars();
  // A str never changes: its units can be read without the GIL while a reference is held.
  const bool release = copy_.size() >= kReleaseGilBytes;
  const Object held = release ? Object::borrow(str) : Object();
  char* const end = without_gil(release, [&] {
    return visit_units(str, [&](const auto* units, std::size_t count) {
      return vyr::text::encode_utf8(units, count, begin);
    });
  });
  view_ = std::string_view(begin, static_cast<std::size_t>(end - begin));
}

Utf8::~Utf8() {
  // A long copy is wiped and freed without the GIL, as it was written: no one else can reach it
  // (a short one goes with the GIL, as the member it is). A thread the interpreter ends while it
  // waits for the GIL unwinds through here without it.
  if (copy_.size() < kReleaseGilBytes || PyGILState_Check() != 1) return;
  without_gil(true, [&] { copy_ = SecretBuffer<kInlineBytes>(); });
}

namespace {

// A digest as its 64 lower-case hexadecimal characters, written straight into a new str.
Object hex_str(const vyr::Sha256Value& value) {
  Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(vyr::kSha256HexSize), 127));
  vyr::write_hex(value.data(), value.size(), static_cast<char*>(PyUnicode_DATA(text.get())));
  return text;
}

}  // namespace

Object digest_bytes_str(std::string_view bytes) {
  const vyr::Sha256Value value =
      without_gil(bytes.size() >= kReleaseGilBytes, [&] { return vyr::sha256(bytes); });
  return hex_str(value);
}

Object digest_str(PyObject* str) {
  if (PyUnicode_GET_LENGTH(str) == 0) return check(PyUnicode_New(0, 0));
  if (PyUnicode_IS_ASCII(str)) {
    return digest_bytes_str(std::string_view(static_cast<const char*>(PyUnicode_DATA(str)),
                                             static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))));
  }
  const vyr::Sha256Value value = without_gil(utf8_room(str) >= kReleaseGilBytes, [&] {
    return visit_units(
        str, [](const auto* units, std::size_t count) { return vyr::sha256_utf8(units, count); });
  });
  return hex_str(value);
}

Object to_str(std::string_view utf8) {
  // Most texts here are hex digests and their cuts: ASCII is copied straight into a new str.
  if (vyr::text::is_ascii(utf8)) {
    Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127));
    std::memcpy(PyUnicode_DATA(text.get()), utf8.data(), utf8.size());
    return text;
  }
  return check(
      PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
}

Object secret_to_str(std::string_view utf8) {
  const auto size = static_cast<Py_ssize_t>(utf8.size());
  if (PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), size, nullptr)) return Object(text);
  if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw PythonError{};
  // Taken for good: it holds the whole plaintext, which no chain may keep.
  const Object failure = PendingError::take();
  Py_ssize_t start = 0;
  Py_ssize_t end = 0;
  if (PyUnicodeDecodeError_GetStart(failure.get(), &start) < 0 ||
      PyUnicodeDecodeError_GetEnd(failure.get(), &end) < 0) {
    throw PythonError{};
  }
  const Object reason = check(PyUnicodeDecodeError_GetReason(failure.get()));
  const char* reason_text = PyUnicode_AsUTF8(reason.get());
  if (reason_text == nullptr) throw PythonError{};
  // The decoder's own error holds the whole plaintext as bytes that only it and this call hold:
  // wiped before it goes.
  const Object copy = check(PyUnicodeDecodeError_GetObject(failure.get()));
  if (PyBytes_CheckExact(copy.get()) && Py_REFCNT(copy.get()) == 2) {
    vyr::cleanse(PyBytes_AS_STRING(copy.get()),
                 static_cast<std::size_t>(PyBytes_GET_SIZE(copy.get())));
  }
  vyr::SecretBuffer<256> masked(utf8.size());
  std::memset(masked.data(), 0, masked.size());
  for (Py_ssize_t i = start; i < end && i < size; ++i) {
    masked.data()[i] = static_cast<std::uint8_t>(utf8[static_cast<std::size_t>(i)]);
  }
  const Object replacement =
      check(PyUnicodeDecodeError_Create("utf-8", masked.chars(), size, start, end, reason_text));
  PyErr_SetObject(PyExc_UnicodeDecodeError, replacement.get());
  throw PythonError{};
}

Object text_tuple(std::initializer_list<std::string_view> utf8_items) {
  Object tuple = check(PyTuple_New(static_cast<Py_ssize_t>(utf8_items.size())));
  Py_ssize_t index = 0;
  for (std::string_view item : utf8_items) {
    PyTuple_SET_ITEM(tuple.get(), index++, to_str(item).release());
  }
  return tuple;
}

}  // namespace vyr::binding
