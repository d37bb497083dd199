// The module logger: `logger = logging.getLogger(__name__)` as a module attribute, looked up at
// each record, so that a caller may replace it.
#pragma once

#include <string_view>

#include "late_name.h"

namespace vyr::binding {

class ModuleLogger {
 public:
  // Adds `logger` to the module and binds it. Throws PythonError.
  void init(PyObject* module);
  // logger.<method>(message); throws PythonError when logging fails.
  void debug(std::string_view utf8_message) const { log("debug", utf8_message); }
  void info(std::string_view utf8_message) const { log("info", utf8_message); }
  void warning(std::string_view utf8_message) const { log("warning", utf8_message); }
  void error(std::string_view utf8_message) const { log("error", utf8_message); }

  template <class Visit>
  void references(Visit&& visit) {
    logger_.references(visit);
  }

 private:
  // `method` is a literal: its name is interned once per interpreter (object.h).
  void log(const char* method, std::string_view utf8_message) const;
  LateName logger_;
};

}  // namespace vyr::binding
