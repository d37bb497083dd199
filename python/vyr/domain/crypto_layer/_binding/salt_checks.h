// A strict rule's salt checks (vyr/salt_checks.h) applied to a caller's salts dict, the one way
// every module does it: each salt read once into an owned reference, tested in the table's order
// with the interpreter's comparisons (salts.h), a refusal raised as the module's error with the
// table's message. The salts come back held, for the rule to use in its own order.
#pragma once

#include <array>
#include <cstddef>

#include "guard.h"
#include "object.h"
#include "salts.h"
#include "vyr/salt_checks.h"

namespace vyr::binding {

// The required salts of `checks`, in the table's order, each present and (when the table says so)
// within range; a refusal raises `error_class(message)`. Throws PythonError.
template <std::size_t N>
std::array<Object, N> checked_salts(PyObject* salts, const vyr::salts::SaltChecks<N>& checks,
                                    PyObject* error_class) {
  if (!checks.empty.empty() && PyDict_GET_SIZE(salts) == 0) raise(error_class, checks.empty);
  std::array<Object, N> values = salt_items(salts, checks.required);
  if (const int missing = first_missing(values, checks.required)) {
    raise(error_class, checks.missing_message(missing));
  }
  if (!checks.out_of_range.empty()) {
    for (const Object& value : values) {
      if (!salt_in_range(value)) raise(error_class, checks.out_of_range);
    }
  }
  return values;
}

// The same salts as a tolerant path reads them, unchecked: `salts.get(key, 1)` each, in order.
template <std::size_t N>
std::array<Object, N> salts_or_one(PyObject* salts, const vyr::salts::SaltChecks<N>& checks) {
  std::array<Object, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = salt_or_one(salts, checks.required[i]);
  return values;
}

}  // namespace vyr::binding
