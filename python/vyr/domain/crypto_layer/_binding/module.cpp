/*
 * Builds method tables that last for the process. Storage is allocated on first use and never
 * freed. Entries copy pointers into their docstrings, and definitions() ends the table with a null
 * entry.
 */
#include "module.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace vyr::binding {

// Docstrings sit in a deque because appending to a deque never moves existing strings, so each
// c_str() already stored in an entry stays valid.
struct MethodTable::Storage {
  std::deque<std::string> docs;
  std::vector<PyMethodDef> definitions;
};

void MethodTable::add(const SignatureView& signature, const char* self_name, PyCFunction function,
                      int flags, const char* doc) {
  // Kept for the process: function objects point into it (see definitions()).
  if (storage_ == nullptr) storage_ = new Storage;
  const std::string& text = storage_->docs.emplace_back(text_signature(signature, self_name) + doc);
  storage_->definitions.push_back(PyMethodDef{signature.function, function, flags, text.c_str()});
}

MethodTable& MethodTable::raw(PyMethodDef definition) {
  if (storage_ == nullptr) storage_ = new Storage;
  storage_->definitions.push_back(definition);
  return *this;
}

MethodTable& MethodTable::raw(PyMethodDef definition, std::string doc) {
  if (storage_ == nullptr) storage_ = new Storage;
  definition.ml_doc = storage_->docs.emplace_back(std::move(doc)).c_str();
  storage_->definitions.push_back(definition);
  return *this;
}

PyMethodDef* MethodTable::definitions() {
  if (storage_ == nullptr) storage_ = new Storage;
  // Each call appends another sentinel, so call this once per table, after the last add. A later
  // push_back could move the array the module keeps.
  storage_->definitions.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return storage_->definitions.data();
}

}  // namespace vyr::binding
