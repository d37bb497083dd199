/*
 * Builds heap classes that behave like classes written in Python: instances carry a __dict__ and a
 * weak-reference list, take part in garbage collection, and inherit object.__new__.
 * add_plain_class assembles the slot list, creates the type bound to its module, optionally
 * installs a method descriptor as __init__, renames the class, and adds it to the module.
 * add_method turns a signature into a method entry whose docstring starts with the text signature.
 * parse_tuple_call lays out a tuple-and-dict call as the vectorcall that parse_call expects.
 */
#include "plain_class.h"

// Python.h (through plain_class.h) must come before structmember.h.
#include <structmember.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vyr::binding {
namespace {

int traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(reinterpret_cast<PlainInstance*>(self)->dict);
  // Heap-type instances hold a reference to their type, so the collector must see it alongside the
  // dict.
  Py_VISIT(Py_TYPE(self));
  return 0;
}

int clear(PyObject* self) {
  Py_CLEAR(reinterpret_cast<PlainInstance*>(self)->dict);
  return 0;
}

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Untracked first, so the collector never visits an object being torn down.
  PyObject_GC_UnTrack(self);
  if (reinterpret_cast<PlainInstance*>(self)->weak_references != nullptr) {
    PyObject_ClearWeakRefs(self);
  }
  clear(self);
  type->tp_free(self);
  // The type is read before tp_free, and the instance's reference to its heap type is dropped only
  // after the memory is freed.
  Py_DECREF(type);
}

// Read-only members with these two names are how a type spec gives the offsets of the instance
// dict and the weak-reference list.
PyMemberDef g_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(PlainInstance, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(PlainInstance, weak_references), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef g_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <class F>
void* slot(F function) {
  return reinterpret_cast<void*>(function);
}

// A method's entry and its docstring (the text signature, then `doc`), for a MethodTable.
std::pair<PyMethodDef, std::string> method_definition(const SignatureView& signature,
                                                      PyCFunction function, int flags,
                                                      const char* doc, const char* self_text) {
  const char* qualified = signature.function;
  const char* dot = std::strrchr(qualified, '.');
  const char* name = dot != nullptr ? dot + 1 : qualified;
  std::string text = text_signature(signature, self_text);
  // Removes as many leading characters as precede the short name: for "pkg.Key.sign", 8
  // characters.
  text.erase(0, static_cast<std::size_t>(name - qualified));
  // The entry's doc stays null; the combined text is returned so that MethodTable::raw takes it
  // with the entry.
  return {PyMethodDef{name, function, flags, nullptr}, text + doc};
}

}  // namespace

PyObject* add_plain_class(PyObject* module, const PlainClass& definition) {
  std::vector<PyType_Slot> slots = {
      {Py_tp_doc, const_cast<char*>(definition.doc)},
      {Py_tp_init, slot(definition.init)},
      {Py_tp_dealloc, slot(dealloc)},
      {Py_tp_traverse, slot(traverse)},
      {Py_tp_clear, slot(clear)},
      {Py_tp_free, slot(PyObject_GC_Del)},
      {Py_tp_methods, definition.methods},
      {Py_tp_members, g_members},
      {Py_tp_getset, g_getset},
  };
  // str and repr slots are added only when given; otherwise they come from object.
  if (definition.str != nullptr) slots.push_back({Py_tp_str, slot(definition.str)});
  if (definition.repr != nullptr) slots.push_back({Py_tp_repr, slot(definition.repr)});
  // A zero slot ends the list.
  slots.push_back({0, nullptr});
  // No Py_tp_new: the class inherits object.__new__, as a plain class does.
  PyType_Spec type_spec = {definition.name, static_cast<int>(sizeof(PlainInstance)), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
                           slots.data()};
  // The module is stored on the type, where module_of_class reads it back.
  Object type = check(PyType_FromModuleAndSpec(module, &type_spec, nullptr));
  auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
  if (definition.init_method != nullptr) {
    // A descriptor bound to object's type accepts any instance as self.
    Object init = check(PyDescr_NewMethod(&PyBaseObject_Type, definition.init_method));
    // Written to the class's own dict, past setattr, so that the slot keeps calling `init`.
    if (PyDict_SetItemString(type_object->tp_dict, "__init__", init.get()) < 0) {
      throw PythonError{};
    }
    // The dict was written past setattr, so the type is told it changed and drops cached lookups.
    PyType_Modified(type_object);
  }
  // The part after the last dot, for example "Key" from "pkg.Key", is the class's name in the
  // module.
  const char* short_name = std::strrchr(definition.name, '.') + 1;
  // Assigning __name__ makes the interpreter's messages name the class as they name a plain
  // class, not by its dotted type name.
  Object name = check(PyUnicode_FromString(short_name));
  if (PyObject_SetAttrString(type.get(), "__name__", name.get()) < 0 ||
      PyModule_AddObjectRef(module, short_name, type.get()) < 0) {
    throw PythonError{};
  }
  // Ownership passes to the caller; the module holds its own reference.
  return type.release();
}

PyObject* module_of_class(PyTypeObject* type, PyModuleDef* definition) {
  // Null, with an error set, when neither type nor any base was made with this module definition.
  PyObject* module = PyType_GetModuleByDef(type, definition);
  if (module == nullptr) throw PythonError{};
  return module;
}

void add_method(MethodTable& table, const SignatureView& signature, FastFunction method,
                const char* doc, const char* self_text, int extra_flags) {
  auto [definition, text] = method_definition(
      signature, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method)),
      METH_FASTCALL | METH_KEYWORDS | extra_flags, doc, self_text);
  table.raw(definition, std::move(text));
}

void add_method(MethodTable& table, const Signature<0>& signature, PyCFunction method,
                const char* doc, int extra_flags) {
  auto [definition, text] =
      method_definition(signature.view(), method, METH_NOARGS | extra_flags, doc, "self, /");
  table.raw(definition, std::move(text));
}

bool parse_tuple_call(const SignatureView& signature, PyObject* args, PyObject* kwargs,
                      PyObject** values, Object* owned) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  PyObject* const* positional = reinterpret_cast<PyTupleObject*>(args)->ob_item;
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  // Without keywords, the tuple's own item array is the argument stack, with no copy.
  if (keywords == 0) return parse_call(signature, positional, nargs, nullptr, values, owned);
  bool parsed = false;
  // capture turns any throw, such as a non-str keyword's TypeError, into the indicator and -1, so
  // this function reports false instead of throwing.
  const int status = capture([&] {
    // Laid out as a vectorcall: the positional arguments, then the keywords' values.
    std::vector<PyObject*> stack(positional, positional + nargs);
    // The vector already holds nargs items; reserving room for the keyword values keeps push_back
    // from reallocating.
    stack.reserve(static_cast<std::size_t>(nargs + keywords));
    Object kwnames = check(PyTuple_New(keywords));
    Py_ssize_t position = 0;
    Py_ssize_t index = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) raise(PyExc_TypeError, "keywords must be strings");
      PyTuple_SET_ITEM(kwnames.get(), index++, Py_NewRef(key));
      stack.push_back(value);  // borrowed from kwargs, which the caller holds for the call
    }
    parsed = parse_call(signature, stack.data(), nargs, kwnames.get(), values, owned);
  });
  // False when building the stack failed or when parse_call reported a failure.
  return status == 0 && parsed;
}

}  // namespace vyr::binding
