// A strict rule's checks before its guarded block, applied the one way every module applies
// them: the salt checks a rule's table in the core names (vyr/salt_checks.h) on a caller's salts
// dict, each salt read once into an owned reference and tested in the table's order with the
// interpreter's comparisons (salts.h), and the rule's own checks of its other arguments, whose
// messages the core holds too.
//
// The checks answer with an Admission: the salts held, for the rule to use in its own order, or
// the refusal's message. A refusal is common and cheap, cheaper than the call it refuses, and a
// C++ throw costs several times a whole call, so no exception carries it: an entry point `admit`s
// its call like it parses it, returning NULL with the module's error set, and a verification
// answers False. A comparison that fails raises as anything else does (throws PythonError).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "guard.h"
#include "object.h"
#include "salts.h"
#include "vyr/salt_checks.h"

namespace vyr::binding {

template <std::size_t N>
struct Admission {
  std::array<Object, N> salts;  // in the table's order, when admitted
  // The refusal's message, when refused: `refusal` followed by `refused_key` (a salt's key, or
  // nothing). Both are the core's constants.
  std::string_view refusal;
  std::string_view refused_key;

  bool admitted() const noexcept { return refusal.empty(); }
  std::string message() const { return std::string(refusal).append(refused_key); }

  static Admission refuse(std::string_view message, std::string_view key = {}) {
    Admission admission;
    admission.refusal = message;
    admission.refused_key = key;
    return admission;
  }
};

// The required salts of `checks`, each present and (when the table says so) within range, or the
// first refusal. Throws PythonError.
template <std::size_t N>
Admission<N> admit_salts(const SaltKeys& keys, PyObject* salts,
                         const vyr::salts::SaltChecks<N>& checks) {
  // One Admission, filled in place and returned from every path (no copy of it on the way out).
  Admission<N> admission;
  if (!checks.empty.empty() && PyDict_GET_SIZE(salts) == 0) {
    admission.refusal = checks.empty;
    return admission;
  }
  for (std::size_t i = 0; i < N; ++i) {
    admission.salts[i] = dict_item(salts, keys[checks.required[i]]);
  }
  if (const int missing = first_missing(admission.salts, checks.required)) {
    admission.refusal = checks.missing;
    if (checks.names_key) admission.refused_key = checks.key(missing);
    return admission;
  }
  if (!checks.out_of_range.empty()) {
    for (const Object& value : admission.salts) {
      if (salt_in_range(value)) continue;
      admission.refusal = checks.out_of_range;
      return admission;
    }
  }
  return admission;
}

// At an entry point: runs `checks` (returning an Admission<N>) into `admission`. True when the call
// is admitted; false, with the error set, when it is refused (`error_class(message)`) or a check
// raised.
template <std::size_t N, class Checks>
bool admit(PyObject* error_class, Admission<N>& admission, Checks&& checks) {
  if (capture([&] { admission = std::forward<Checks>(checks)(); }) < 0) return false;
  if (admission.admitted()) return true;
  if (admission.refused_key.empty()) {
    set_error(error_class, admission.refusal);
  } else {
    set_error(error_class, admission.message());
  }
  return false;
}

// Inside a body already run by `capture`: the salts of an admitted call; a refusal raises
// `error_class(message)`, throwing PythonError.
template <std::size_t N>
std::array<Object, N> admitted_salts(Admission<N> admission, PyObject* error_class) {
  if (!admission.admitted()) raise(error_class, admission.message());
  return std::move(admission.salts);
}

// The same salts as a tolerant path reads them, unchecked: `salts.get(key, 1)` each, in order.
template <std::size_t N>
std::array<Object, N> salts_or_one(PyObject* salts, const vyr::salts::SaltChecks<N>& checks) {
  std::array<Object, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = salt_or_one(salts, checks.required[i]);
  return values;
}

}  // namespace vyr::binding
