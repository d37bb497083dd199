// vyr.domain.crypto_layer.record_capsule: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.record_capsule", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_record_capsule() { return PyModule_Create(&g_module); }
