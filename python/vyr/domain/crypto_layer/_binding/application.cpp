#include "application.h"

#include <string>
#include <string_view>

#include "object.h"

namespace vyr::binding {
namespace {

// The application's modules the layer imports when it loads (the package root's sha256_hash is
// read at call time instead, where the calling function's own errors apply).
constexpr std::string_view kApplicationModules[] = {
    "vyr.domain.crypto_layer.utils", "vyr.core.crypto.hash_crypto", "vyr.core.weight.user_weight",
    "vyr.models.cognition_model", "vyr.models.storage_model"};

bool is_application_module(std::string_view module_name) {
  for (std::string_view application : kApplicationModules) {
    if (module_name == application) return true;
  }
  return false;
}

std::string hint(std::string_view module_name, std::string_view name) {
  std::string note(module_name);
  note.append(".").append(name);
  note.append(
      " is supplied by the application that uses the crypto layer, not by the layer's package: "
      "put the application's source root on sys.path. To try the layer without the "
      "application, use the stand-ins in app/ of the layer's source tree (PYTHONPATH=app; "
      "app/README.md describes them).");
  return note;
}

// Adds the note to the exception `value`; a failure to add it is dropped (the import's own
// error is what the caller must see).
void add_note(PyObject* value, const std::string& note) noexcept {
  PyObject* text = PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size()));
  PyObject* result = nullptr;
  if (text != nullptr) {
    result = PyObject_CallMethod(value, "add_note", "O", text);
    Py_DECREF(text);
  }
  if (result == nullptr) PyErr_Clear();
  Py_XDECREF(result);
}

}  // namespace

void note_application_import_failure(const char* module_name, const char* name) noexcept {
  if (!is_application_module(module_name) || !PyErr_ExceptionMatches(PyExc_ImportError)) return;
  const PendingError failure;
  add_note(failure.get(), hint(module_name, name));
}

}  // namespace vyr::binding
