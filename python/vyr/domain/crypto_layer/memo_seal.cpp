// vyr.domain.crypto_layer.memo_seal: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.memo_seal", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_memo_seal() { return PyModule_Create(&g_module); }
