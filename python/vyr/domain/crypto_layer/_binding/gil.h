// Releasing the GIL around long native work.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

namespace vyr::binding {

// Inputs at least this large are processed with the GIL released: at 16 KiB SHA-256 takes about
// 11 us here, against well under 1 us to release and retake an uncontended GIL.
inline constexpr std::size_t kReleaseGilBytes = 16 * 1024;

// Releases the GIL for its scope when `release` is true. No helper of this layer, and nothing
// touching a Python object, may run inside the scope.
class AllowThreads {
 public:
  explicit AllowThreads(bool release) noexcept : state_(release ? PyEval_SaveThread() : nullptr) {}
  ~AllowThreads() {
    if (state_ != nullptr) PyEval_RestoreThread(state_);
  }
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace vyr::binding
