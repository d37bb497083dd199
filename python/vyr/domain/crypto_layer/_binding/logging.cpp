#include "logging.h"

#include <cstring>

#include "text.h"

namespace vyr::binding {
namespace {

// The method names, interned once for the process (main interpreter only).
PyObject* method_name(const char* method) {
  static PyObject* debug = nullptr;
  static PyObject* info = nullptr;
  static PyObject* warning = nullptr;
  static PyObject* error = nullptr;
  PyObject*& slot = std::strcmp(method, "debug") == 0     ? debug
                    : std::strcmp(method, "info") == 0    ? info
                    : std::strcmp(method, "warning") == 0 ? warning
                                                          : error;
  if (slot == nullptr) {
    slot = PyUnicode_InternFromString(method);
    if (slot == nullptr) throw PythonError{};
  }
  return slot;
}

}  // namespace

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
  check(PyObject_VectorcallMethod(method_name(method), args, 2, nullptr));
}

}  // namespace vyr::binding
