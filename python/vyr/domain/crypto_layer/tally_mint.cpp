// vyr.domain.crypto_layer.tally_mint: not built yet; the module loads empty.
#include "_binding/binding.h"

namespace {

PyModuleDef g_module = vyr::binding::module_definition("vyr.domain.crypto_layer.tally_mint", nullptr, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_tally_mint() { return PyModule_Create(&g_module); }
