// Module definition: per-module state, multi-phase initialisation, and method tables whose text
// signatures come from the functions' Signatures.
//
// Everything a module holds (exception classes, classes, late-bound names, its logger) lives in
// its state, so a fresh import (after `del sys.modules[...]`) gets a module of its own that
// consults its own namespace. A State is a struct of strong references (raw PyObject* fields and
// holders such as LateName) that enumerates them in `references(visit)`; traverse and clear are
// derived from that, so the garbage collector sees every cycle through a module's classes.
//
// Every interpreter gets modules of its own: a module's objects live in its state, and the few
// objects the binding keeps besides (interned names, object.h) are kept per interpreter. What is
// kept for the process is plain C data, built once (method tables and their docstrings). So the
// modules load in any interpreter, and declare that they run in interpreters with their own GIL.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "arguments.h"
#include "object.h"

namespace vyr::binding {

using FastFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// A method table built from each function's Signature and the docstring that follows the text
// signature. The table and its docstrings live for the process: function objects of every
// interpreter keep pointers into them. Build each table once (std::call_once, or a
// function-local static): interpreters with their own GIL may load a module at the same time.
class MethodTable {
 public:
  // A module function, METH_FASTCALL | METH_KEYWORDS; `self` is the module.
  template <std::size_t N>
  MethodTable& function(const Signature<N>& signature, FastFunction function, const char* doc) {
    add(signature.view(), "module", cast(function), METH_FASTCALL | METH_KEYWORDS, doc);
    return *this;
  }
  // An entry whose docstring the module writes itself (no Signature).
  MethodTable& raw(PyMethodDef definition);
  // An entry whose docstring is `doc`, kept with the table (ml_doc is set to it).
  MethodTable& raw(PyMethodDef definition, std::string doc);

  // The null-terminated definitions; valid for the life of the process.
  PyMethodDef* definitions();

 private:
  template <class F>
  static PyCFunction cast(F function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
  }
  void add(const SignatureView& signature, const char* self_name, PyCFunction function, int flags,
           const char* doc);
  struct Storage;
  Storage* storage_ = nullptr;
};

template <class State>
State& state_of(PyObject* module) noexcept {
  return *static_cast<State*>(PyModule_GetState(module));
}

// The multi-phase definition of a module with state `State`, whose `Exec(module, state)` fills it
// (throwing on failure). `Describe(table)` adds the module's functions.
template <class State, void (*Exec)(PyObject*, State&), void (*Describe)(MethodTable&)>
class ModuleDefinition {
  static_assert(std::is_trivially_destructible_v<State>,
                "module state holds raw references, released by clear");

 public:
  ModuleDefinition(const char* name, const char* doc) noexcept {
    definition_.m_name = name;
    definition_.m_doc = doc;
  }

  // The body of PyInit_<module>: builds the method table at the first import in the process,
  // then hands the definition to the interpreter. Null with MemoryError when the table cannot be
  // built (a later import tries again).
  PyObject* init() {
    const int status = capture([this] {
      std::call_once(methods_built_, [this] {
        MethodTable table;
        Describe(table);
        definition_.m_methods = table.definitions();
      });
    });
    return status < 0 ? nullptr : PyModuleDef_Init(&definition_);
  }

  // The definition itself, which PyModule_GetDef of each of its modules returns: what
  // PyType_GetModuleByDef looks for among a class's bases.
  PyModuleDef* definition() noexcept { return &definition_; }

 private:
  static int exec(PyObject* module) {
    State* state = new (PyModule_GetState(module)) State{};
    return capture([&] { Exec(module, *state); });
  }
  static int traverse(PyObject* module, visitproc visit, void* arg) noexcept {
    auto* state = static_cast<State*>(PyModule_GetState(module));
    if (state == nullptr) return 0;
    int status = 0;
    state->references([&](PyObject*& reference) {
      if (status == 0 && reference != nullptr) status = visit(reference, arg);
    });
    return status;
  }
  // Releasing a reference can run Python code (a finaliser), where a thread may be ended: not
  // noexcept, as gil.h explains.
  static int clear(PyObject* module) {
    auto* state = static_cast<State*>(PyModule_GetState(module));
    if (state != nullptr) state->references([](PyObject*& reference) { Py_CLEAR(reference); });
    return 0;
  }
  static void free(void* module) { clear(static_cast<PyObject*>(module)); }

#if PY_VERSION_HEX >= 0x030C0000
  PyModuleDef_Slot slots_[3] = {
      {Py_mod_exec, reinterpret_cast<void*>(&exec)},
      {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
      {0, nullptr}};
#else
  // 3.11 has no such slot: its interpreters share one GIL, and a module made by multi-phase
  // initialisation loads in each of them.
  PyModuleDef_Slot slots_[2] = {{Py_mod_exec, reinterpret_cast<void*>(&exec)}, {0, nullptr}};
#endif
  std::once_flag methods_built_;
  PyModuleDef definition_ = {PyModuleDef_HEAD_INIT,
                             nullptr,
                             nullptr,
                             static_cast<Py_ssize_t>(sizeof(State)),
                             nullptr,
                             slots_,
                             &traverse,
                             &clear,
                             &free};
};

}  // namespace vyr::binding
