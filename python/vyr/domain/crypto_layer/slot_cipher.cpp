// vyr.domain.crypto_layer.slot_cipher: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.slot_cipher", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_slot_cipher() { return PyModule_Create(&g_module); }
