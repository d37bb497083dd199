// Releasing the GIL around long native work, and the thread the interpreter ends meanwhile.
//
// The GIL is given up and taken back in straight-line code, as the interpreter's own
// Py_BEGIN_ALLOW_THREADS and Py_END_ALLOW_THREADS do, never in a destructor: taking it back is
// where a finalising interpreter (3.11 to 3.13) ends a daemon thread with pthread_exit, and on
// glibc that is a forced unwind, which an implicitly noexcept destructor turns into
// std::terminate. Here it never unwinds at all (see take_back_gil).
//
// A forced unwind that starts inside the interpreter (a daemon thread ended while running a
// callback) does cross this layer's frames: every handler that catches everything lets it pass
// (`if (ending_thread()) throw;`), and no function that can run Python code is noexcept.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vyr::binding {

// Inputs at least this large are processed with the GIL released: at 16 KiB SHA-256 takes about
// 11 us here, against well under 1 us to release and retake an uncontended GIL.
inline constexpr std::size_t kReleaseGilBytes = 16 * 1024;

// Inside a catch-all handler: whether what is handled is no C++ exception but the end of the
// thread (glibc's forced unwind, a foreign exception, which std::current_exception cannot hold).
// The handler must rethrow it: one that ends normally aborts the process. (Catching it by its
// type, abi::__forced_unwind, binds a reference to no object.)
inline bool ending_thread() noexcept { return !std::current_exception(); }

// PyEval_RestoreThread(state). When the interpreter is finalising and ends this thread instead,
// the thread is parked for good, as the interpreter itself does from 3.14: unwinding would run
// the destructors of this layer's frames, which release Python objects, without the GIL and
// while the main thread tears the interpreter down.
void take_back_gil(PyThreadState* state) noexcept;

// Runs `work` with the GIL released when `release` is true and returns its result. `work` runs
// no helper of this layer and touches no Python object; a C++ failure of `work` travels on once
// the GIL is back.
template <class Work>
auto without_gil(bool release, Work&& work) -> decltype(work()) {
  using Result = decltype(work());
  if (!release) return std::forward<Work>(work)();
  PyThreadState* const state = PyEval_SaveThread();
  // A failure of the work is held, not handled, while the GIL is taken back: the runtime cannot
  // catch the end of the thread there (take_back_gil) while it handles another exception.
  std::exception_ptr failure;
  if constexpr (std::is_void_v<Result>) {
    try {
      std::forward<Work>(work)();
    } catch (...) {
      failure = std::current_exception();
    }
    take_back_gil(state);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Result> result;
    try {
      result.emplace(std::forward<Work>(work)());
    } catch (...) {
      failure = std::current_exception();
    }
    take_back_gil(state);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

}  // namespace vyr::binding
