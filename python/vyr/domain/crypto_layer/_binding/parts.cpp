#include "parts.h"

#include <string>
#include <utility>

#include "text.h"

namespace vyr::binding {

std::size_t HeldValues::hold(Object value) {
  values_.push_back(std::move(value));
  return values_.size() - 1;
}

Part HeldValues::part(Object product) {
  if (PyUnicode_Check(product.get())) {
    const Utf8 text(product.get());
    return Part::of(text.view());
  }
  return Part::other(hold(std::move(product)));
}

void HeldValues::join_failure(std::size_t item, std::size_t handle) const {
  // Only the value's type and position word the join's failure: the texts before it are empty.
  Object empty = check(PyUnicode_New(0, 0));
  Object parts = check(PyList_New(static_cast<Py_ssize_t>(item) + 1));
  for (std::size_t i = 0; i < item; ++i) {
    PyList_SET_ITEM(parts.get(), static_cast<Py_ssize_t>(i), Py_NewRef(empty.get()));
  }
  PyList_SET_ITEM(parts.get(), static_cast<Py_ssize_t>(item), Py_NewRef(values_[handle].get()));
  check(PyUnicode_Join(empty.get(), parts.get()));
}

}  // namespace vyr::binding
