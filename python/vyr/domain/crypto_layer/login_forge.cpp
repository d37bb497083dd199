// vyr.domain.crypto_layer.login_forge: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.login_forge", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_login_forge() { return PyModule_Create(&g_module); }
