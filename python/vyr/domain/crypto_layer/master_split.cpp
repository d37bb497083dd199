// vyr.domain.crypto_layer.master_split: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.master_split", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_master_split() { return PyModule_Create(&g_module); }
