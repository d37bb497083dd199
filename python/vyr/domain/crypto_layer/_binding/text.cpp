#include "text.h"

#include <cstdint>
#include <cstring>

#include "vyr/text.h"

namespace vyr::binding {

namespace {

// Writes the UTF-8 form of `length` code points to `out`, which has room for four bytes each;
// returns the end of what was written.
template <class Unit>
char* encode_utf8(const Unit* units, Py_ssize_t length, char* out) {
  for (Py_ssize_t i = 0; i < length; ++i) {
    const auto code_point = static_cast<std::uint32_t>(units[i]);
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

Utf8::Utf8(PyObject* str) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const void* data = PyUnicode_DATA(str);
  if (PyUnicode_IS_ASCII(str)) {
    view_ = std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return;
  }
  // One byte of the 1-byte kind needs at most two bytes of UTF-8, of the 2-byte kind three.
  const int kind = PyUnicode_KIND(str);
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
  view_ = owned_;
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
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const Object owned_type(type);
  const Object failure(value);
  const Object owned_traceback(traceback);
  Py_ssize_t start = 0;
  Py_ssize_t end = 0;
  if (PyUnicodeDecodeError_GetStart(failure.get(), &start) < 0 ||
      PyUnicodeDecodeError_GetEnd(failure.get(), &end) < 0) {
    throw PythonError{};
  }
  const Object reason = check(PyUnicodeDecodeError_GetReason(failure.get()));
  const char* reason_text = PyUnicode_AsUTF8(reason.get());
  if (reason_text == nullptr) throw PythonError{};
  std::string masked(utf8.size(), '\0');
  for (Py_ssize_t i = start; i < end && i < size; ++i) {
    masked[static_cast<std::size_t>(i)] = utf8[static_cast<std::size_t>(i)];
  }
  const Object replacement =
      check(PyUnicodeDecodeError_Create("utf-8", masked.data(), size, start, end, reason_text));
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
