// vyr.domain.crypto_layer.digest_kernel: the layer's one SHA-256.
#include "_binding/legacy.h"
#include "vyr/digest.h"

namespace {

using namespace vyr::legacy_binding;

PyObject* g_hashing_error = nullptr;
ModuleName g_sha256_hash;  // verify_sha256_hash calls the module's current sha256_hash

const Guard& hashing_guard() {
  static const Guard guard{g_hashing_error, "SHA-256哈希计算失败: ", true, true};
  return guard;
}

// The digest of bytes as a str, with the GIL released for long inputs.
Object digest_object(std::string_view bytes) {
  std::string digest_hex;
  {
    AllowThreads unlocked(bytes.size() >= kReleaseGilBytes);
    digest_hex = vyr::sha256_hex(bytes);
  }
  return to_str(digest_hex);
}

PyObject* sha256_hash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"sha256_hash", {"data"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "sha256_hash", "data")) {
    return nullptr;
  }
  PyObject* data = arguments[0];
  if (PyUnicode_GET_LENGTH(data) == 0) return PyUnicode_New(0, 0);
  // Encoding is part of the guarded work: its only failure is running out of memory.
  return guarded(hashing_guard(), [&] { return digest_object(Utf8(data).view()); });
}

PyObject* sha256_hash_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"sha256_hash_bytes", {"data"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_bytes(arguments[0], "sha256_hash_bytes", "data")) {
    return nullptr;
  }
  PyObject* data = arguments[0];
  const Py_ssize_t size = PyBytes_GET_SIZE(data);
  if (size == 0) return PyUnicode_New(0, 0);
  return guarded(hashing_guard(), [&] {
    return digest_object(std::string_view(PyBytes_AS_STRING(data), static_cast<std::size_t>(size)));
  });
}

PyObject* verify_sha256_hash(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const Parameters<2> parameters{"verify_sha256_hash", {"data", "expected_hash"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "verify_sha256_hash", "data") ||
      !expect_str(arguments[1], "verify_sha256_hash", "expected_hash")) {
    return nullptr;
  }
  PyObject* data = arguments[0];
  PyObject* expected_hash = arguments[1];
  if (PyUnicode_GET_LENGTH(data) == 0 || PyUnicode_GET_LENGTH(expected_hash) == 0) {
    Py_RETURN_FALSE;
  }
  PyObject* result = capture([&]() -> Object {
    Object current = g_sha256_hash.lookup();
    if (g_sha256_hash.is_original(current.get())) {
      Object actual_hash =
          check(guarded(hashing_guard(), [&] { return digest_object(Utf8(data).view()); }));
      return check(PyObject_RichCompare(actual_hash.get(), expected_hash, Py_EQ));
    }
    Object actual_hash = call(current.get(), {data});
    return check(PyObject_RichCompare(actual_hash.get(), expected_hash, Py_EQ));
  });
  if (result == nullptr && PyErr_ExceptionMatches(g_hashing_error)) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  return result;
}

PyMethodDef g_methods[] = {
    function_entry("sha256_hash", sha256_hash,
                   "sha256_hash($module, data)\n--\n\n"
                   "计算文本的SHA-256哈希值\n\n"
                   "功能: 以UTF-8(surrogatepass)编码文本后计算SHA-256, 返回64位小写十六进制摘要;"
                   "空文本返回空文本。\n"
                   "入参: data (str) 待哈希的文本。\n"
                   "出参: str 64位小写十六进制摘要, 空输入时为空文本。\n"
                   "异常: HashingError 哈希计算失败时抛出(原异常作为其cause); "
                   "TypeError 参数类型错误。"),
    function_entry("sha256_hash_bytes", sha256_hash_bytes,
                   "sha256_hash_bytes($module, data)\n--\n\n"
                   "计算字节串的SHA-256哈希值\n\n"
                   "功能: 对字节串原样计算SHA-256, 返回64位小写十六进制摘要; 空字节串返回空文本。\n"
                   "入参: data (bytes) 待哈希的字节串。\n"
                   "出参: str 64位小写十六进制摘要, 空输入时为空文本。\n"
                   "异常: HashingError 哈希计算失败时抛出(原异常作为其cause); "
                   "TypeError 参数类型错误。"),
    function_entry("verify_sha256_hash", verify_sha256_hash,
                   "verify_sha256_hash($module, data, expected_hash)\n--\n\n"
                   "验证文本的SHA-256哈希值\n\n"
                   "功能: 以模块的sha256_hash重新计算文本摘要, 与期望值做区分大小写的比较。\n"
                   "入参: data (str) 原文本; expected_hash (str) 期望的十六进制摘要。\n"
                   "出参: bool 摘要一致时为True; 任一入参为空或哈希计算失败时为False。\n"
                   "异常: TypeError 参数类型错误; 哈希以外的其他异常原样抛出。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.digest_kernel",
    "SHA-256哈希核心模块\n\n"
    "功能: 提供加密层共用的SHA-256哈希计算与校验。\n"
    "入参: 无(模块)。\n"
    "出参: sha256_hash、sha256_hash_bytes、verify_sha256_hash 三个函数与 HashingError。\n"
    "异常: HashingError 哈希计算失败。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_digest_kernel() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  g_hashing_error = new_error_class(module.get(), "HashingError", "哈希计算异常");
  if (g_hashing_error == nullptr || !g_sha256_hash.bind(module.get(), "sha256_hash")) {
    return nullptr;
  }
  return module.release();
}
