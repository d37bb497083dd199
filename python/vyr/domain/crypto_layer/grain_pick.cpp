// vyr.domain.crypto_layer.grain_pick: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.grain_pick", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_grain_pick() { return PyModule_Create(&g_module); }
