#include "gil.h"

#include <chrono>
#include <thread>

namespace vyr::binding {

void take_back_gil(PyThreadState* state) noexcept {
  try {
    PyEval_RestoreThread(state);
  } catch (...) {
    // Only the end of the thread comes out of the interpreter's C code. Leaving this handler
    // would abort the process (a forced unwind must not be stopped), and unwinding on would
    // release Python objects without the GIL: the thread waits here until the process ends.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

}  // namespace vyr::binding
