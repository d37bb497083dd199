// The application's own modules, which the layer imports but does not ship: what each supplies,
// and the hint a failed import of one of them carries.
#pragma once

namespace vyr::binding {

// When the current error is an ImportError (ModuleNotFoundError included) raised by importing
// `name` from `module_name`, and that module is one the application supplies, adds a note to it
// (BaseException.add_note): what the application supplies there and where the stand-ins are. The
// exception keeps its type, message and traceback. Any other error is left as it is.
void note_application_import_failure(const char* module_name, const char* name) noexcept;

}  // namespace vyr::binding
