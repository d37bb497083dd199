#include "secret.h"

#include <cstddef>

#include "gil.h"
#include "text.h"
#include "vyr/secret.h"

namespace vyr::binding {

bool str_equal_in_constant_time(PyObject* left, PyObject* right) noexcept {
  if (PyUnicode_GET_LENGTH(left) != PyUnicode_GET_LENGTH(right)) return false;
  // Two str of different widths are never equal (the interpreter stores each in the narrowest
  // width its characters need), but they are compared all the same, so that the time does not
  // tell when they are.
  return visit_units(left, [right](const auto* left_units, std::size_t count) {
    return visit_units(right, [&](const auto* right_units, std::size_t) {
      return vyr::equal_in_constant_time(left_units, right_units, count);
    });
  });
}

Object secret_equal(PyObject* left, PyObject* right) {
  if (PyUnicode_CheckExact(left) && PyUnicode_CheckExact(right)) {
    return Object::borrow(str_equal_in_constant_time(left, right) ? Py_True : Py_False);
  }
  return check(PyObject_RichCompare(left, right, Py_EQ));
}

void wipe_unshared_str(PyObject* str) noexcept {
  if (str == nullptr || !PyUnicode_CheckExact(str) || Py_REFCNT(str) != 1 ||
      PyUnicode_CHECK_INTERNED(str) || !PyUnicode_IS_COMPACT(str)) {
    return;
  }
  const std::size_t size =
      static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)) * PyUnicode_KIND(str);
  // A long text is wiped without the GIL: a str is not tracked by the collector, so with its one
  // reference ours, no other thread can reach it. (A thread the interpreter ends while it waits
  // for the GIL unwinds through here without it.)
  without_gil(size >= kReleaseGilBytes && PyGILState_Check() == 1,
              [&] { vyr::cleanse(PyUnicode_DATA(str), size); });
}

}  // namespace vyr::binding
