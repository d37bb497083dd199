// vyr.domain.crypto_layer.host_imprint: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.host_imprint", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_host_imprint() { return PyModule_Create(&g_module); }
