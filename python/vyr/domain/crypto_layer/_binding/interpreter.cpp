#include "interpreter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vyr::binding {

namespace {

// What the layer keeps of an interpreter's objects: its interned names and its unpack
// functions. Interpreters may run at the same time (each with its own GIL) and never share an
// object, so each has its own, owned by a capsule in the interpreter's own dict
// (PyInterpreterState_GetDict): the objects go when their interpreter ends, with its GIL held.
class InterpreterObjects {
 public:
  InterpreterObjects() = default;
  InterpreterObjects(const InterpreterObjects&) = delete;
  InterpreterObjects& operator=(const InterpreterObjects&) = delete;
  ~InterpreterObjects() {
    for (const Slot& slot : slots_) Py_XDECREF(slot.name);
    for (PyObject* function : unpackers_) Py_XDECREF(function);
  }

  // The interned str of `text`: nearly always found at the first probe.
  PyObject* name(const char* text) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = position(text, mask);; i = (i + 1) & mask) {
      if (slots_[i].text == text) return slots_[i].name;
      if (slots_[i].text == nullptr) return add(text);
    }
  }

  PyObject*& unpacker(std::size_t count) {
    if (count == 0 || count >= unpackers_.size()) throw std::invalid_argument("unpack count");
    return unpackers_[count];
  }

 private:
  // An open-addressed table keyed by the text's address: a lookup is a multiply and, nearly
  // always, one comparison.
  struct Slot {
    const char* text;
    PyObject* name;
  };

  static std::size_t position(const char* text, std::size_t mask) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
  }
  void place(const char* text, PyObject* name) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = position(text, mask);
    while (slots_[i].text != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{text, name};
  }
  [[gnu::noinline]] PyObject* add(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) throw PythonError{};
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(text, name);
    ++used_;
    return name;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{nullptr, nullptr});
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.text != nullptr) place(slot.text, slot.name);
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(64, Slot{nullptr, nullptr});
  std::size_t used_ = 0;
  std::array<PyObject*, 4> unpackers_{};
};

// Where each running interpreter's objects are found, by the interpreter's address: a short
// scan, without a lock, for the interpreter the calling thread runs in. Only that interpreter's
// threads add its entry (holding its GIL), and its objects' release removes it while the
// interpreter still stands, so its address is not reused meanwhile; the id, never reused in a
// process, tells an entry left behind from one for the interpreter now at that address (an
// interpreter that used the layer after its objects were released). With more interpreters than
// entries, the others find their objects in their dict at each use.
struct Entry {
  std::atomic<PyInterpreterState*> interpreter{nullptr};
  std::atomic<std::int64_t> id{-1};
  std::atomic<InterpreterObjects*> objects{nullptr};
};
constexpr std::size_t kEntries = 16;
Entry g_entries[kEntries];
std::mutex g_entries_lock;

void enter(PyInterpreterState* interpreter, std::int64_t id, InterpreterObjects* objects) {
  const std::lock_guard<std::mutex> lock(g_entries_lock);
  Entry* free_entry = nullptr;
  for (Entry& entry : g_entries) {
    PyInterpreterState* const held = entry.interpreter.load(std::memory_order_relaxed);
    if (held == interpreter) {
      free_entry = &entry;  // left behind at this address: taken over
      break;
    }
    if (held == nullptr && free_entry == nullptr) free_entry = &entry;
  }
  if (free_entry == nullptr) return;
  free_entry->interpreter.store(nullptr, std::memory_order_relaxed);
  free_entry->id.store(id, std::memory_order_relaxed);
  free_entry->objects.store(objects, std::memory_order_relaxed);
  free_entry->interpreter.store(interpreter, std::memory_order_release);
}

void leave(InterpreterObjects* objects) {
  const std::lock_guard<std::mutex> lock(g_entries_lock);
  for (Entry& entry : g_entries) {
    if (entry.objects.load(std::memory_order_relaxed) == objects) {
      entry.interpreter.store(nullptr, std::memory_order_release);
      entry.objects.store(nullptr, std::memory_order_relaxed);
    }
  }
}

// Each extension module carries its own copy of this code (and of g_entries), so each keeps its
// own objects, under a key holding the address of its own copy.
const char kKeyPrefix[] = "vyr.domain.crypto_layer._binding";

void release_objects(PyObject* capsule) {
  auto* objects = static_cast<InterpreterObjects*>(PyCapsule_GetPointer(capsule, kKeyPrefix));
  if (objects == nullptr) {
    PyErr_Clear();
    return;
  }
  leave(objects);
  delete objects;
}

[[gnu::noinline]] InterpreterObjects& attach(PyInterpreterState* interpreter) {
  const std::int64_t id = PyInterpreterState_GetID(interpreter);
  if (id < 0) throw PythonError{};
  PyObject* dict = PyInterpreterState_GetDict(interpreter);
  if (dict == nullptr) raise(PyExc_RuntimeError, "the interpreter offers no state dict");
  const Object key = check(PyUnicode_FromFormat("%s@%p", kKeyPrefix, kKeyPrefix));
  PyObject* held = PyDict_GetItemWithError(dict, key.get());
  InterpreterObjects* objects = nullptr;
  if (held != nullptr) {
    objects = static_cast<InterpreterObjects*>(PyCapsule_GetPointer(held, kKeyPrefix));
    if (objects == nullptr) throw PythonError{};
  } else {
    if (PyErr_Occurred()) throw PythonError{};
    auto made = std::make_unique<InterpreterObjects>();
    const Object capsule = check(PyCapsule_New(made.get(), kKeyPrefix, release_objects));
    objects = made.release();  // the capsule's now
    if (PyDict_SetItem(dict, key.get(), capsule.get()) < 0) throw PythonError{};
  }
  enter(interpreter, id, objects);
  return *objects;
}

inline InterpreterObjects& interpreter_objects() {
  PyInterpreterState* const interpreter = PyInterpreterState_Get();
  for (Entry& entry : g_entries) {
    if (entry.interpreter.load(std::memory_order_acquire) == interpreter) {
      if (entry.id.load(std::memory_order_relaxed) != PyInterpreterState_GetID(interpreter)) break;
      return *entry.objects.load(std::memory_order_relaxed);
    }
  }
  return attach(interpreter);
}

}  // namespace

PyObject* interned(const char* name) { return interpreter_objects().name(name); }

void interned(const char* const* names, PyObject** out, std::size_t count) {
  InterpreterObjects& objects = interpreter_objects();
  for (std::size_t i = 0; i < count; ++i) out[i] = objects.name(names[i]);
}

PyObject*& interpreter_unpacker(std::size_t count) { return interpreter_objects().unpacker(count); }

}  // namespace vyr::binding
