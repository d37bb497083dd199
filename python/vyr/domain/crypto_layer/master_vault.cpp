// vyr.domain.crypto_layer.master_vault: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.master_vault", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_master_vault() { return PyModule_Create(&g_module); }
