/*
 * Creates the module's logger with logging.getLogger and the module's name and stores it as the
 * attribute `logger`. Each record looks that attribute up again, so a replacement gets later
 * records.
 */
#include "logging.h"

#include "text.h"

namespace vyr::binding {

void ModuleLogger::init(PyObject* module) {
  Object get_logger = import_from("logging", "getLogger");
  Object name = check(PyModule_GetNameObject(module));
  Object logger = call(get_logger.get(), {name.get()});
  if (PyModule_AddObjectRef(module, "logger", logger.get()) < 0) throw PythonError{};
  logger_.bind_global(module, "logger");
}

void ModuleLogger::log(const char* method, std::string_view utf8_message) const {
  Object logger = logger_.lookup();
  Object message = to_str(utf8_message);
  PyObject* args[] = {logger.get(), message.get()};
  // The logger goes first in the argument array, so the vectorcall is logger.<method>(message).
  check(PyObject_VectorcallMethod(interned(method), args, 2, nullptr));
}

}  // namespace vyr::binding
