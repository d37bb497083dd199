// The shared binding layer as it stood before per-module state; modules not yet moved onto the
// new mechanisms use it until they are.
// The Python-side mechanisms that every module binding shares, each in one place:
//   - owned references and C++ <-> interpreter failure hand-over (Object, PythonError, capture);
//   - argument rules (parse, expect_*, to_int) raising TypeError before any work;
//   - text in and out as UTF-8 with "surrogatepass" (Utf8, to_str);
//   - module exception classes (new_error_class);
//   - guarded blocks (Guard, guarded): prefix + str(e), interrupts untouched, context as the
//     interpreter sets it, cause only where asked;
//   - late-bound module names with a native fast path (ModuleName, call_safe_int, call_digest);
//   - the module logger (ModuleLogger);
//   - releasing the GIL around long native work (AllowThreads).
//
// Every helper is used with the GIL held, except inside an AllowThreads scope, where no helper of
// this file may be called.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vyr::legacy_binding {

// ---------------------------------------------------------------------------------------------
// References and failures

// An owned (strong) reference; null when empty.
class Object {
 public:
  Object() noexcept = default;
  explicit Object(PyObject* owned) noexcept : object_(owned) {}
  static Object borrow(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return Object(borrowed);
  }
  Object(Object&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Object& operator=(Object&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

// Thrown through native code when the interpreter's error indicator already holds the failure.
struct PythonError {};

// Takes ownership of a new reference, throwing PythonError when it is null.
inline Object check(PyObject* new_reference) {
  if (new_reference == nullptr) throw PythonError{};
  return Object(new_reference);
}

// Sets `type(message)` as the current error and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view utf8_message);

// Turns the C++ exception being handled into the interpreter's error indicator:
// PythonError leaves it as set, vyr::Error maps its kind (value -> ValueError, index ->
// IndexError, type -> TypeError, overflow -> OverflowError, runtime -> RuntimeError) with its
// text, std::bad_alloc becomes MemoryError, any other std::exception a RuntimeError.
// Call only from inside a catch block.
void set_error_from_current_exception() noexcept;

// Runs `body` (returning a new reference or Object); any C++ failure becomes the interpreter's
// error indicator and the result is null.
template <class Body>
PyObject* capture(Body&& body) noexcept {
  try {
    if constexpr (std::is_same_v<decltype(body()), Object>) {
      return body().release();
    } else {
      return body();
    }
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Arguments

// Binds positional and keyword arguments of a METH_FASTCALL | METH_KEYWORDS call to `count`
// named parameters, of which the first `required` have no default. Slots of omitted optional
// parameters are left null. On a wrong count, an unknown or repeated keyword, sets the
// interpreter's TypeError (with its usual wording) and returns false.
bool parse_arguments(const char* function, const char* const* names, std::size_t count,
                     std::size_t required, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject** out);

// The same, matching each keyword first by identity against `interned` (the names as interned
// str objects, or null entries), as the interpreter binds the keywords of a call site.
bool parse_arguments(const char* function, const char* const* names, PyObject* const* interned,
                     std::size_t count, std::size_t required, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** out);

template <std::size_t N>
struct Parameters {
  const char* function;
  std::array<const char*, N> names;
  std::size_t required = N;
  // Interned on the first call with keywords (under the GIL); owned for the life of the process.
  mutable std::array<PyObject*, N> interned_names{};

  bool parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
             std::array<PyObject*, N>& out) const {
    if constexpr (N == 0) {
      // No parameter to fill or intern; any argument is an error worded by the parser.
      return parse_arguments(function, nullptr, nullptr, 0, 0, args, nargs, kwnames, nullptr);
    } else {
      out.fill(nullptr);
      if (kwnames != nullptr && interned_names[0] == nullptr) {
        for (std::size_t i = 0; i < N; ++i) {
          interned_names[i] = PyUnicode_InternFromString(names[i]);
          if (interned_names[i] == nullptr) return false;
        }
      }
      return parse_arguments(function, names.data(), interned_names.data(), N, required, args,
                             nargs, kwnames, out.data());
    }
  }
};

// parse_arguments for `count` required parameters, all exact `str` but the last, an exact `dict`
// (identifiers and their salts); false with the TypeError set.
bool parse_texts_then_dict(const char* function, const char* const* names, std::size_t count,
                           PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                           PyObject** out);

// Exact-type checks: a subclass is rejected. On failure set
// TypeError("<function>() argument '<name>' must be <type>, not <actual>") and return false.
bool expect_str(PyObject* value, const char* function, const char* name);
bool expect_bytes(PyObject* value, const char* function, const char* name);
bool expect_dict(PyObject* value, const char* function, const char* name);
// The same, also accepting None.
bool expect_optional_str(PyObject* value, const char* function, const char* name);
bool expect_optional_dict(PyObject* value, const char* function, const char* name);

// The interpreter's integer conversion of a number (int() of an int, bool or float, and any
// object offering __index__ or __int__); text, bytes, None and other non-numbers raise
// TypeError naming the parameter. Returns a new int reference, or null with the error set.
PyObject* to_int(PyObject* value, const char* function, const char* name);

// `a, b, ... = value` for exactly `count` items, with the interpreter's errors ("cannot unpack
// non-iterable ...", "not enough values to unpack ...", "too many values to unpack ...");
// throws PythonError.
void unpack_into(PyObject* value, Object* items, std::size_t count);

template <std::size_t N>
std::array<Object, N> unpack(PyObject* value) {
  std::array<Object, N> items;
  unpack_into(value, items.data(), N);
  return items;
}

// Decimal text of an int object (str(n)); throws PythonError on failure.
std::string int_text(PyObject* integer);

// ---------------------------------------------------------------------------------------------
// Text

// The UTF-8 bytes of a str with "surrogatepass": a view of the object's own buffer when it is
// ASCII, otherwise an encoding of its code points (a lone surrogate becomes its three-byte
// form). The str must outlive the view.
class Utf8 {
 public:
  explicit Utf8(PyObject* str);
  std::string_view view() const noexcept { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// A new str decoded from UTF-8 with "surrogatepass"; throws PythonError on failure.
Object to_str(std::string_view utf8);

// A tuple of str, one decoded as to_str decodes from each UTF-8 text; throws PythonError.
Object text_tuple(std::initializer_list<std::string_view> utf8_items);

// ---------------------------------------------------------------------------------------------
// Exceptions and guarded blocks

// Creates `<module>.<name>` derived directly from Exception, with `doc` as its docstring, and
// adds it to the module. Returns a borrowed reference kept alive by the module, or null.
PyObject* new_error_class(PyObject* module, const char* name, const char* doc);

struct Guard {
  PyObject* error_class;    // the module's exception class
  const char* prefix;       // UTF-8, ends with ": "
  bool own_passes = true;   // the module's own exception leaves the block unchanged
  bool with_cause = false;  // attach the caught exception as __cause__ too
};

// With an error set: leaves KeyboardInterrupt, SystemExit and everything outside the Exception
// family untouched (and, when own_passes, the module's own class); otherwise replaces it by
// error_class(prefix + str(e)) whose __context__ (and __cause__ when asked) is e.
void wrap_current_error(const Guard& guard) noexcept;

// Runs `body` as a guarded block; returns its result, or null with the wrapped error set.
template <class Body>
PyObject* guarded(const Guard& guard, Body&& body) noexcept {
  PyObject* result = capture(std::forward<Body>(body));
  if (result == nullptr) wrap_current_error(guard);
  return result;
}

// The same for a body returning a native value: returns it, or throws PythonError with the
// wrapped error set.
template <class Body>
auto guarded_value(const Guard& guard, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    wrap_current_error(guard);
    throw PythonError{};
  }
}

// ---------------------------------------------------------------------------------------------
// Late-bound module names

// A name looked up in a module's namespace at every call, as Python code calling a global does.
// `bind` remembers the object the name holds at load time, so that a caller can take the native
// path while the name still holds it.
class ModuleName {
 public:
  // Remembers the module dict, the name and its current value (which must exist).
  bool bind(PyObject* module, const char* name) noexcept;
  // The current value; NameError("name '<name>' is not defined") when absent.
  Object lookup() const;
  bool is_original(PyObject* current) const noexcept { return current == original_; }
  const char* name() const noexcept { return name_; }

 private:
  PyObject* dict_ = nullptr;      // strong, held for the life of the process
  PyObject* original_ = nullptr;  // strong
  PyObject* key_ = nullptr;       // the name, interned once: a lookup costs no new str
  const char* name_ = nullptr;
};

// Calls `callable(*args)`; throws PythonError on failure.
Object call(PyObject* callable, std::initializer_list<PyObject*> args);

// safe_int(text) through the late-bound name. While the name holds the function imported at
// load and the text is ASCII digits, the value is computed natively (the collaborator's contract
// fixes it); otherwise the current object is called. Returns the int (new reference).
Object call_safe_int(const ModuleName& safe_int, std::string_view utf8);

// The same, for callers that need a machine integer (single digits): a result that is not an
// int raises TypeError, one beyond 64 bits OverflowError.
std::int64_t call_safe_int_small(const ModuleName& safe_int, std::string_view utf8);

// sha256_hash(text) through the late-bound name: native while it holds the original function,
// otherwise the current object is called and must return a str, whose UTF-8 is returned.
std::string call_digest(const ModuleName& sha256_hash, std::string_view utf8);

// sha256_hash(text) for a rule that next tests the digest's length (`not digest or len(digest) <
// 64`, when `length_tested`) or slices it. Native while the name holds the original function,
// with the GIL released for long texts. A replaced function's result that is not a str is seen
// as that code would see it: a false value or one shorter than 64 reads as a short digest (""),
// one without a length, or that cannot be sliced, raises the interpreter's TypeError, and any
// other raises TypeError("<name>() returned <type>, expected str").
std::string call_digest_for_cut(const ModuleName& sha256_hash, std::string_view utf8,
                                bool length_tested);

// ---------------------------------------------------------------------------------------------
// Salts read from a caller's dict
//
// A salts dict may hold any objects. The rules use a salt as Python code does: compared with 1
// and 9, as a repetition count (`text * salt`) and in slice bounds (`text[salt - 1:end]`,
// `text[salt:salt + n]`, `text[-salt:]`). These helpers run those operations' conversions,
// raising what the interpreter raises (and throwing PythonError), and hand the core a machine
// integer: exact for counts, clamped to 64 bits for positions as the interpreter clamps slice
// bounds (the core saturates its own offsets, so a clamped position stays past the same end).

// salts["salt<number>"] (number 1 to 10), or an empty Object when the key is absent.
Object salt_value(PyObject* salts, int number);

// salts.get("salt<number>", 1).
Object salt_or_one(PyObject* salts, int number);

// `1 <= value <= 9` with the interpreter's comparisons: a value that cannot be compared with an
// int raises the comparison's own TypeError.
bool salt_in_range(PyObject* value);

// The count of `text * value`: TypeError "can't multiply sequence by non-int of type '<type>'",
// OverflowError "cannot fit '<type>' into an index-sized integer".
std::int64_t repeat_count(PyObject* value);

// The salt of `text[value + offset:...]` (offset 0 or -1, the latter computed as `value - 1`).
std::int64_t slice_start_salt(PyObject* value, long offset);

// The salt of `text[value:value + span]`.
std::int64_t slice_span_salt(PyObject* value, long span);

// The salt of `text[-value:]`.
std::int64_t slice_tail_salt(PyObject* value);

// ---------------------------------------------------------------------------------------------
// Logging

// `logger = logging.getLogger(__name__)` as a module attribute, looked up at each record.
class ModuleLogger {
 public:
  bool init(PyObject* module) noexcept;
  // logger.<method>(message); throws PythonError when logging fails.
  void debug(std::string_view utf8_message) const { log("debug", utf8_message); }
  void warning(std::string_view utf8_message) const { log("warning", utf8_message); }
  void error(std::string_view utf8_message) const { log("error", utf8_message); }

 private:
  void log(const char* method, std::string_view utf8_message) const;
  ModuleName logger_;
};

// ---------------------------------------------------------------------------------------------
// The GIL

// Inputs at least this large are processed with the GIL released (see the benchmarks).
inline constexpr std::size_t kReleaseGilBytes = 16 * 1024;

// Releases the GIL for its scope when `release` is true.
class AllowThreads {
 public:
  explicit AllowThreads(bool release) noexcept : state_(release ? PyEval_SaveThread() : nullptr) {}
  ~AllowThreads() {
    if (state_ != nullptr) PyEval_RestoreThread(state_);
  }
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;

 private:
  PyThreadState* state_;
};

// ---------------------------------------------------------------------------------------------
// Module definition

using FastFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// A method-table entry for a METH_FASTCALL | METH_KEYWORDS function. `doc` may start with a
// "name(args)\n--\n\n" line, which the interpreter turns into __text_signature__.
PyMethodDef function_entry(const char* name, FastFunction function, const char* doc);

// A single-phase module definition (the module is initialised once per process).
inline PyModuleDef module_definition(const char* name, const char* doc, PyMethodDef* methods) {
  return PyModuleDef{
      PyModuleDef_HEAD_INIT, name, doc, -1, methods, nullptr, nullptr, nullptr, nullptr};
}

// `from <module_name> import <name>` into the module's namespace; false with the error set.
bool import_into(PyObject* module, const char* module_name, const char* name);

// `import <module_name>` into the module's namespace under that name; false with the error set.
bool import_module_into(PyObject* module, const char* module_name);

// Imports `module_name` and returns its attribute `attribute` (new reference), or null.
PyObject* import_attribute(const char* module_name, const char* attribute);

}  // namespace vyr::legacy_binding
