/*
 * Turns salts taken from a caller's mapping into machine integers, as the interpreter's own
 * comparisons, repetition and slice bounds would read them. An exact int within 64 bits takes a
 * fast path that runs no Python code. Any other object goes through the interpreter's operations
 * (rich comparison, arithmetic, slice unpacking), so the errors and clamping are Python's.
 * CognitionSalts first reads all ten salts into owned references, then derives the core's values
 * from them in a second pass.
 */
#include "salts.h"

#include <string_view>

#include "vyr/salts.h"

namespace vyr::binding {

namespace {

// An exact int that fits in 64 bits, read without the generic __index__ protocol: salts are
// nearly always such ints, and the protocol costs more than the rest of a salt's handling.
bool small_exact_int(PyObject* value, std::int64_t& number) {
  if (!PyLong_CheckExact(value)) return false;
  int overflow = 0;
  // For an exact int this cannot raise: a value beyond 64 bits only sets `overflow`, and the
  // caller falls back to the general path.
  number = PyLong_AsLongLongAndOverflow(value, &overflow);
  return overflow == 0;
}

// A slice bound as the interpreter converts it: clamped, or its TypeError without __index__. The
// interpreter's own conversion does it, on a slice made of the bound.
std::int64_t slice_index(PyObject* bound) {
  std::int64_t number = 0;
  if (small_exact_int(bound, number)) return number;
  // A slice (bound, None, None) lets PySlice_Unpack convert the start as slicing does, clamping,
  // e.g. 2**70 to PY_SSIZE_T_MAX, or raising its TypeError.
  const Object slice = check(PySlice_New(bound, nullptr, nullptr));
  Py_ssize_t start = 0;
  Py_ssize_t stop = 0;
  Py_ssize_t step = 0;
  if (PySlice_Unpack(slice.get(), &start, &stop, &step) < 0) throw PythonError{};
  return start;
}

std::int64_t saturating_add(std::int64_t value, std::int64_t offset) {
  constexpr std::int64_t kMax = PY_SSIZE_T_MAX;
  constexpr std::int64_t kMin = PY_SSIZE_T_MIN;
  // Clamps to the Py_ssize_t range instead of wrapping, e.g. (PY_SSIZE_T_MAX, 1) gives
  // PY_SSIZE_T_MAX.
  if (offset > 0 && value > kMax - offset) return kMax;
  if (offset < 0 && value < kMin - offset) return kMin;
  return value + offset;
}

}  // namespace

Object dict_item(PyObject* salts, PyObject* key) {
  PyObject* value = PyDict_GetItemWithError(salts, key);
  // NULL without an error set means the key is absent, and that comes back as an empty Object.
  if (value == nullptr && PyErr_Occurred()) throw PythonError{};
  return Object::borrow(value);
}

Object salt_or_one(PyObject* salts, int number) {
  Object value = salt_item(salts, number);
  return value ? std::move(value) : check(PyLong_FromLong(1));
}

namespace {

// salts.get(key, 1) of an exact dict.
Object dict_item_or_one(PyObject* salts, PyObject* key) {
  Object value = dict_item(salts, key);
  return value ? std::move(value) : check(PyLong_FromLong(1));
}

}  // namespace

bool salt_in_range(const Object& salt) {
  PyObject* const value = salt.get();
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A value beyond 64 bits is out of range without any comparison run.
    return overflow == 0 && number >= salts::kMinSalt && number <= salts::kMaxSalt;
  }
  Object one = check(PyLong_FromLongLong(salts::kMinSalt));
  Object nine = check(PyLong_FromLongLong(salts::kMaxSalt));
  const auto holds = [](PyObject* left, PyObject* right) {
    Object result = check(PyObject_RichCompare(left, right, Py_LE));
    const int truth = PyObject_IsTrue(result.get());
    if (truth < 0) throw PythonError{};
    return truth == 1;
  };
  // The order is 1 <= value, then value <= 9, and the second comparison is skipped when the first
  // is false, as in a chained comparison.
  return holds(one.get(), value) && holds(value, nine.get());
}

std::int64_t repeat_count(const Object& salt) {
  PyObject* const value = salt.get();
  std::int64_t number = 0;
  if (small_exact_int(value, number)) return number;
  if (!PyIndex_Check(value)) {
    // The interpreter's own `str * value` refuses an object that is no count. One whose own
    // multiplication answers is still read as a count below, with the conversion's error.
    const Object empty = check(PyUnicode_New(0, 0));
    // `'' * value` raises the interpreter's own TypeError for a non-count; a result from the
    // object's own multiplication is dropped.
    check(PyNumber_Multiply(empty.get(), value));
  }
  // Beyond Py_ssize_t this raises OverflowError, as `text * 2**70` does.
  const Py_ssize_t count = PyNumber_AsSsize_t(value, PyExc_OverflowError);
  if (count == -1 && PyErr_Occurred()) throw PythonError{};
  return count;
}

std::int64_t slice_start_salt(const Object& salt, long offset) {
  PyObject* const value = salt.get();
  if (offset == 0) return slice_index(value);
  // An exact int is returned as the salt itself; the core applies the offset.
  if (PyLong_CheckExact(value)) return slice_index(value);
  Object offset_object = check(PyLong_FromLong(offset < 0 ? -offset : offset));
  // The object's own __sub__ or __add__ runs as `value - 1` would. The offset is then taken back
  // out, e.g. 5 with offset -1 gives bound 4, then 4 + 1 = 5.
  Object bound = check(offset < 0 ? PyNumber_Subtract(value, offset_object.get())
                                  : PyNumber_Add(value, offset_object.get()));
  return saturating_add(slice_index(bound.get()), -offset);
}

std::int64_t slice_span_salt(const Object& salt, long span) {
  PyObject* const value = salt.get();
  if (PyLong_CheckExact(value)) return slice_index(value);
  Object span_object = check(PyLong_FromLong(span));
  // `value + span` is computed before `value` is converted, then the stop is converted after the
  // start, in the order `text[value:value + span]` runs them; only the start is returned.
  Object stop = check(PyNumber_Add(value, span_object.get()));
  const std::int64_t start = slice_index(value);
  slice_index(stop.get());
  return start;
}

std::int64_t slice_tail_salt(const Object& salt) {
  PyObject* const value = salt.get();
  if (PyLong_CheckExact(value)) return slice_index(value);
  Object bound = check(PyNumber_Negative(value));
  const std::int64_t negated = slice_index(bound.get());
  // The object's own __neg__ gives the bound. Negating PY_SSIZE_T_MIN back would overflow, so it
  // becomes PY_SSIZE_T_MAX.
  return negated == PY_SSIZE_T_MIN ? PY_SSIZE_T_MAX : -negated;
}

std::int64_t salt_index(const Object& salt) {
  std::int64_t number = 0;
  if (small_exact_int(salt.get(), number)) return number;
  Object integer = check(PyNumber_Index(salt.get()));
  int overflow = 0;
  const long long result = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  // Saturates rather than raising, e.g. 2**80 gives INT64_MAX.
  if (overflow != 0) return overflow > 0 ? INT64_MAX : INT64_MIN;
  if (result == -1 && PyErr_Occurred()) throw PythonError{};
  return result;
}

// ---------------------------------------------------------------------------------------------
// The cognition encryptor's salts.

CognitionSalts::CognitionSalts(PyObject* salts) {
  static_assert(cognition::kSaltCount == salts::kCount);
  // The ten keys and the method name, found at once.
  std::array<const char*, salts::kCount + 1> names;
  for (std::size_t i = 0; i < salts::kCount; ++i) names[i] = salts::kNames[i].data();
  // The last slot holds the method name for mappings that are not exact dicts.
  names[salts::kCount] = "get";
  std::array<PyObject*, salts::kCount + 1> keys;
  if (salts != nullptr) interned(names.data(), keys.data(), keys.size());
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (salts == nullptr) {
      objects_[i] = check(PyLong_FromLong(1));
    } else if (PyDict_CheckExact(salts)) {
      objects_[i] = dict_item_or_one(salts, keys[i]);
    } else {
      Object one = check(PyLong_FromLong(1));
      PyObject* args[] = {salts, keys[i], one.get()};
      objects_[i] = check(PyObject_VectorcallMethod(keys[salts::kCount], args, 3, nullptr));
    }
  }
  // The core's values are taken only after every read, from the objects held, and this pass runs
  // no Python code.
  for (std::size_t i = 0; i < objects_.size(); ++i) values_[i] = cognition_salt(objects_[i]);
}

cognition::Salt cognition_salt(const Object& salt) noexcept {
  PyObject* const value = salt.get();
  // A bool is an int subclass, so True reads as 1.
  if (PyLong_CheckExact(value) || PyBool_Check(value)) {
    int overflow = 0;
    const long long integer = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0) return cognition::Salt::of(integer);
  }
  // Any other object, or an int beyond 64 bits, is left for the interpreter at each use.
  return cognition::Salt::odd();
}

}  // namespace vyr::binding
