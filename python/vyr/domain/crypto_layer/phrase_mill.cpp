// vyr.domain.crypto_layer.phrase_mill: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.phrase_mill", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_phrase_mill() { return PyModule_Create(&g_module); }
