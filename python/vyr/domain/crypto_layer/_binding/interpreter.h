// The binding's objects of each interpreter: interned names (object.h's interned) and the
// functions that run the interpreter's own unpacking statement, kept per interpreter so that
// interpreters with their own GIL never meet another's objects. Used with the GIL held.
#pragma once

#include <cstddef>

#include "object.h"

namespace vyr::binding {

// The running interpreter's unpack function for `count` names (1 to 3), null until made; the
// slot is the interpreter's, which owns what is stored there. Throws PythonError.
PyObject*& interpreter_unpacker(std::size_t count);

}  // namespace vyr::binding
