// vyr.domain.crypto_layer.thought_lock: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.thought_lock", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_thought_lock() { return PyModule_Create(&g_module); }
