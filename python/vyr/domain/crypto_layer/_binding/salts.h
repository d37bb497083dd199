// Salts read from a caller's dict.
//
// A salts dict may hold any objects, and a salt's comparison, __index__ or arithmetic may run
// Python code that changes the very dict it came from. So every salt is read once into an owned
// reference (Object) before anything is done with it, and the helpers below take only values the
// caller holds. The rules use a salt as Python code does: compared with 1 and 9, as a repetition
// count (`text * salt`) and in slice bounds (`text[salt - 1:end]`, `text[salt:salt + n]`,
// `text[-salt:]`). These helpers run those operations' conversions, raising what the interpreter
// raises (and throwing PythonError), and hand the core a machine integer: exact for counts,
// clamped to 64 bits for positions as the interpreter clamps slice bounds (the core saturates
// its own offsets, so a clamped position stays past the same end).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "object.h"
#include "vyr/cognition.h"
#include "vyr/salts.h"

namespace vyr::binding {

// The key of salt `number` (1 to 10) as an interned str (object.h's interned: borrowed, the
// running interpreter's own). Each of salts::kNames views a whole literal, so its data() is the
// literal itself, terminated and at a fixed address.
inline PyObject* salt_key(int number) {
  return interned(salts::kNames[static_cast<std::size_t>(number - 1)].data());
}

// salts[key] as an owned reference, or an empty Object when the key is absent.
Object dict_item(PyObject* salts, PyObject* key);

// The ten salt keys as a module's state holds them: strong references to the interpreter's
// interned str, taken at exec, so that a call reads a salt with no lookup of the names.
struct SaltKeys {
  std::array<PyObject*, salts::kCount> keys{};

  void fill() {
    for (int number = 1; number <= static_cast<int>(salts::kCount); ++number) {
      keys[static_cast<std::size_t>(number - 1)] = Py_NewRef(salt_key(number));
    }
  }
  PyObject* operator[](int number) const noexcept {
    return keys[static_cast<std::size_t>(number - 1)];
  }
  template <class Visit>
  void references(Visit&& visit) {
    for (PyObject*& key : keys) visit(key);
  }
};

// salts["salt<number>"] as an owned reference, or an empty Object when the key is absent.
inline Object salt_item(PyObject* salts, int number) { return dict_item(salts, salt_key(number)); }

// salts.get("salt<number>", 1).
Object salt_or_one(PyObject* salts, int number);

// The number of the first absent salt among `values` (read for `numbers`), or 0.
template <std::size_t N>
int first_missing(const std::array<Object, N>& values, const std::array<int, N>& numbers) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!values[i]) return numbers[i];
  }
  return 0;
}

// `kMinSalt <= value <= kMaxSalt` with the interpreter's comparisons: a value that cannot be
// compared with an int raises the comparison's own TypeError.
bool salt_in_range(const Object& value);

// The count of `text * value`, with the interpreter's errors for an object that is no count or
// one beyond an index-sized integer.
std::int64_t repeat_count(const Object& value);

// The salt of `text[value + offset:...]` (offset 0 or -1, the latter computed as `value - 1`).
std::int64_t slice_start_salt(const Object& value, long offset);

// The salt of `text[value:value + span]`.
std::int64_t slice_span_salt(const Object& value, long span);

// The salt of `text[-value:]`.
std::int64_t slice_tail_salt(const Object& value);

// operator.index(value) as a machine integer, saturated to 64 bits (a cut at a saturated
// position is the cut at the real one); TypeError without __index__.
std::int64_t salt_index(const Object& value);

// ---------------------------------------------------------------------------------------------
// The cognition encryptor's salts: the core takes them as its own Salt values.

// `salts.get("salt1", 1)` ... `salts.get("salt10", 1)` of any object offering `get` (a dict is
// read directly): all ten are read, in that order, and held for the reader's life, as the core's
// Salt and as the object read. Whatever the interpreter later runs on a salt may change the
// mapping or the salts themselves: the reader keeps what it read.
class CognitionSalts {
 public:
  // `salts` null reads as an empty dict: every salt 1. Throws PythonError.
  explicit CognitionSalts(PyObject* salts);

  // salt1 ... salt10 as the derivation reads them.
  const cognition::Salts& values() const noexcept { return values_; }
  // The object salt `number` (1 to 10) was read as.
  PyObject* object(int number) const noexcept {
    return objects_[static_cast<std::size_t>(number - 1)].get();
  }

 private:
  std::array<Object, cognition::kSaltCount> objects_;
  cognition::Salts values_;
};

// A salt as the cognition derivation reads it: plain for the interpreter's own int (or bool)
// within 64 bits, which the core uses itself; any other object is the interpreter's to use, at
// each of its uses. Runs no Python code.
cognition::Salt cognition_salt(const Object& value) noexcept;

}  // namespace vyr::binding
