// Late-bound names: a name looked up at every call, as Python code calling it does, with the
// native path taken while the name still holds the object it held at load.
//
// Two kinds of binding, one mechanism:
//   - a global of the module's own namespace (its functions, `sha256_hash`, `safe_int`,
//     `logger`), looked up in the live module's dict;
//   - an attribute of another module, read as `from <module> import <name>` inside a function
//     body reads it (the module from sys.modules, imported when absent).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "object.h"
#include "vyr/collaborators.h"

namespace vyr::binding {

class LateName {
 public:
  // A global of `module`'s namespace, which must hold it now. Throws PythonError.
  void bind_global(PyObject* module, const char* name);
  // `name` of the module `module_name`, imported now. Throws PythonError.
  void bind_import(const char* module_name, const char* name);
  // `name` of the module `module_name`, read at each call as bind_import reads it, but imported
  // at its first lookup rather than now: a module that cannot load (or a package root that does
  // not hold the name yet while this module loads) fails only the calls that use it. The native
  // path is taken while the name holds `native`, the very function the native code stands for,
  // never whatever the module happened to hold at load; with no `native`, never. Throws
  // PythonError.
  void bind_import_deferred(const char* module_name, const char* name, PyObject* native = nullptr);

  // The current value: a global missing from the module's namespace is read from the builtins
  // as a global name is, and raises the interpreter's own NameError when absent there too; an
  // absent attribute is the import statement's to find or to refuse. Throws PythonError.
  Object lookup() const;
  bool is_original(PyObject* current) const noexcept { return current == original_; }
  const char* name() const noexcept { return name_; }

  // The strong references held, for the owning module's traverse and clear.
  template <class Visit>
  void references(Visit&& visit) {
    visit(key_);
    visit(module_name_);
    visit(original_);
    visit(loaded_);
  }

 private:
  PyObject* dict_ = nullptr;         // borrowed: the module's dict outlives the module's state
  PyObject* key_ = nullptr;          // the name, interned: a lookup costs no new str
  PyObject* module_name_ = nullptr;  // for an imported name, the module's name
  PyObject* original_ = nullptr;
  // For an imported name, a weak reference to the module object last found in sys.modules and
  // seen fully initialised: finding the very same object again needs no initialisation check.
  mutable PyObject* loaded_ = nullptr;
  const char* name_ = nullptr;
  const char* module_name_text_ = nullptr;
};

// The late-binding rule in one place: `native()` while `name` holds its original object,
// otherwise `replaced(current)` with the object it holds now.
template <class Native, class Replaced>
auto call_late(const LateName& name, Native&& native, Replaced&& replaced) -> decltype(native()) {
  Object current = name.lookup();
  if (name.is_original(current.get())) return native();
  return replaced(current.get());
}

// safe_int(text) through the late-bound name. While the name holds the original function and the
// text is ASCII digits, the value is computed natively (the collaborator's contract fixes it);
// otherwise the current object is called. Returns the int (new reference).
Object call_safe_int(const LateName& safe_int, std::string_view utf8);

// The same, for callers that need a machine integer (single digits): a result that is not an
// int raises TypeError, one beyond 64 bits OverflowError.
std::int64_t call_safe_int_small(const LateName& safe_int, std::string_view utf8);
// The same with the name's current value, already looked up.
std::int64_t call_safe_int_small(const LateName& safe_int, PyObject* current,
                                 std::string_view utf8);

// sha256_hash(text) through the late-bound name: native while it holds the original function,
// otherwise the current object is called and must return a str, whose UTF-8 is returned.
DigestText call_digest(const LateName& sha256_hash, std::string_view utf8);

// sha256_hash(text) as a rule holds its result: the native digest while the name holds the
// original function (with the GIL released for a long text), or the text of an exact str a
// replaced one returns. Anything else a replaced function returns (bytes, a list, a str subclass)
// is held as that object, which the rule then tests and cuts with the interpreter's own operations
// as it would any digest.
struct HeldDigest {
  vyr::DigestText text;  // unless an object is held
  Object object;         // what a replaced function returned, when it is no exact str

  // `not digest or len(digest) < 64`, the strict rules' test. Throws PythonError.
  bool is_short() const;
  // The digest as an object: the one held, or a str of the text. Throws PythonError.
  Object as_object() const;
};
HeldDigest call_digest_held(const LateName& sha256_hash, std::string_view utf8);

}  // namespace vyr::binding
