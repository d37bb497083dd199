// vyr.domain.crypto_layer.site_seal: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.site_seal", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_site_seal() { return PyModule_Create(&g_module); }
