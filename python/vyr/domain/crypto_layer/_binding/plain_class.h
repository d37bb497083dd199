// Classes that behave as plain Python classes: instances carry a __dict__ and weak references,
// take part in garbage collection, are made by object.__new__ (so copy and every pickle protocol
// treat them as they treat a plain class's instances), and may be subclassed; the interpreter's
// messages name the class by its short name ("'RecordCapsule' object has no attribute ...").
//
// A class is created per module (PyType_FromModuleAndSpec) and kept in the module's state. Its
// methods and slots reach that state through the type of the instance (or the class a class
// method receives) with PyType_GetModuleByDef, so a subclass finds its base's module. They are
// not METH_METHOD: the interpreter (3.11) reports no docstring for a bound METH_METHOD method
// (`record.to_dict.__doc__` would read None).
//
// Nothing else keeps that module alive for a method: a bound method holds the instance, not its
// class, and a callback may move the instance to another class (`__class__`, a subclass's
// `__bases__`) and let the module be collected. So the state is only ever reached through a
// HeldState, which holds the module for as long as the state is used.
#pragma once

#include <cstddef>

#include "arguments.h"
#include "module.h"
#include "object.h"

namespace vyr::binding {

// The layout of an instance.
struct PlainInstance {
  PyObject ob_base;
  PyObject* dict;
  PyObject* weak_references;
};

struct PlainClass {
  const char* name;  // dotted: "<module>.<Class>"; the part after the last dot is __name__
  const char* doc;
  initproc init;                       // runs its body through capture
  PyMethodDef* methods;                // a MethodTable's definitions (kept for the process)
  reprfunc str = nullptr;              // optional; runs its body through capture
  reprfunc repr = nullptr;             // optional; runs its body through capture
  PyMethodDef* init_method = nullptr;  // optional: `__init__` with its docstring (see below)
};

// Creates the class for `module`, adds it to the module under its short name and returns a new
// reference for the module's state. Throws PythonError.
//
// `init_method`, when given, becomes the class's `__init__` attribute, which is what carries
// its docstring and text signature (the slot keeps calling `init` directly, as METH_COEXIST
// would have it). Its descriptor is made for `object`, not for the class: inspect.signature of
// the class (3.13) binds `__init__` to the class object itself, as if the class were an
// instance, and a descriptor made for the class refuses that with TypeError. So the method may
// be handed any object as self; it finds its state with instance_state, which refuses an object
// of another type with TypeError.
PyObject* add_plain_class(PyObject* module, const PlainClass& definition);

// The module (borrowed) of `type`, or of the first of its bases made from `definition`'s module;
// throws PythonError (TypeError) when there is none.
PyObject* module_of_class(PyTypeObject* type, PyModuleDef* definition);

// The state of the module that owns a class, with that module held for the holder's life. A
// method keeps its holder (a named local) until it returns: its state then outlives whatever its
// callbacks do to the instance or its class. The state of a temporary holder is not handed out.
template <class State>
class HeldState {
 public:
  // The module of `type`, or of the first of its bases made from `definition`'s module; throws
  // PythonError (TypeError) when there is none.
  HeldState(PyTypeObject* type, PyModuleDef* definition)
      : module_(Object::borrow(module_of_class(type, definition))),
        state_(&state_of<State>(module_.get())) {}
  HeldState(const HeldState&) = delete;
  HeldState& operator=(const HeldState&) = delete;

  const State& state() const& noexcept { return *state_; }
  const State& state() const&& = delete;

 private:
  Object module_;
  const State* state_;
};

// The state of the module whose class `self` is an instance of (or of a subclass of).
template <class State>
HeldState<State> instance_state(PyObject* self, PyModuleDef* definition) {
  return HeldState<State>(Py_TYPE(self), definition);
}

// The same for the class (or subclass) a class method receives.
template <class State>
HeldState<State> class_state(PyObject* cls, PyModuleDef* definition) {
  return HeldState<State>(reinterpret_cast<PyTypeObject*>(cls), definition);
}

// A method of a plain class, added to `table`: METH_FASTCALL | METH_KEYWORDS plus `extra_flags`
// (METH_CLASS, METH_COEXIST). The Signature's function is the name its messages use, which may be
// qualified as Python qualifies a method ("RecordCapsule.from_dict"); the attribute and the text
// signature take the part after the last dot. `self_text` is how the bound parameter reads in
// the text signature: "self", "type", or "self, /".
void add_method(MethodTable& table, const SignatureView& signature, FastFunction method,
                const char* doc, const char* self_text, int extra_flags = 0);

template <std::size_t N>
void add_method(MethodTable& table, const Signature<N>& signature, FastFunction method,
                const char* doc, const char* self_text, int extra_flags = 0) {
  add_method(table, signature.view(), method, doc, self_text, extra_flags);
}

// A method without parameters, METH_NOARGS (plus `extra_flags`): extra arguments get the
// interpreter's own messages ("<name>() takes no arguments (1 given)"). Its text signature reads
// "($self, /)".
void add_method(MethodTable& table, const Signature<0>& signature, PyCFunction method,
                const char* doc, int extra_flags = 0);

// Parses the (args, kwargs) a slot such as tp_init receives with the same parser the methods use,
// so that construction and an explicit __init__ call report argument errors alike. False with
// the error set.
bool parse_tuple_call(const SignatureView& signature, PyObject* args, PyObject* kwargs,
                      PyObject** values, Object* owned);

template <std::size_t N>
bool parse_tuple_call(const Signature<N>& signature, PyObject* args, PyObject* kwargs,
                      Arguments<N>& out) {
  return parse_tuple_call(signature.view(), args, kwargs, out.slots(), out.owned());
}

}  // namespace vyr::binding
