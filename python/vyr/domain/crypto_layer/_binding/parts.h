// The values of a rule's hashed text that are not text (a caller's field of another type, the
// product of its own multiplication), held for the call under the handles the core knows them by
// (vyr::Part), and the interpreter's own join for the first of them.
#pragma once

#include <cstddef>
#include <vector>

#include "object.h"
#include "vyr/joined_parts.h"

namespace vyr::binding {

class HeldValues {
 public:
  // Holds `value` for the call: its handle.
  std::size_t hold(Object value);
  PyObject* operator[](std::size_t handle) const noexcept { return values_[handle].get(); }

  // A product of the interpreter's `*` as a part: text when it is a str, else held.
  Part part(Object product);

  // The interpreter's own `"".join(parts)`, on parts whose item `item` is the value held as
  // `handle` (the items before it are texts): raises that join's failure, throwing PythonError.
  void join_failure(std::size_t item, std::size_t handle) const;

 private:
  std::vector<Object> values_;
};

}  // namespace vyr::binding
