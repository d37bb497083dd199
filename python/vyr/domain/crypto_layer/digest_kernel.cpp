// vyr.domain.crypto_layer.digest_kernel: the layer's one SHA-256.
#include "_binding/binding.h"
#include "vyr/digest.h"

namespace {

using namespace vyr::binding;

// Module state: the HashingError class made in exec and the late-bound sha256_hash name;
// references hands each object it holds to the visitor, the LateName through its own references.
struct State {
  PyObject* hashing_error;  // HashingError
  LateName sha256_hash;     // verify_sha256_hash calls the module's current sha256_hash

  template <class Visit>
  void references(Visit&& visit) {
    visit(hashing_error);
    sha256_hash.references(visit);
  }
};

// How a digest failure is reported: as the module's HashingError with this message prefix and, by
// with_cause, the original failure kept as its cause, as the docstrings promise.
Guard hashing_guard(const State& state) {
  return Guard{.error_class = state.hashing_error,
               .prefix = "SHA-256哈希计算失败: ",
               .own_passes = true,
               .with_cause = true};
}

Signature<1> kSha256Hash{"sha256_hash", {{{"data", Rule::str}}}};
Signature<1> kSha256HashBytes{"sha256_hash_bytes", {{{"data", Rule::bytes}}}};
Signature<2> kVerifySha256Hash{"verify_sha256_hash",
                               {{{"data", Rule::str}, {"expected_hash", Rule::str}}}};

PyObject* sha256_hash(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  Arguments<1> arguments;
  if (!kSha256Hash.parse(args, nargs, kwnames, arguments)) return nullptr;
  PyObject* data = arguments[0];
  // An empty text gives the empty str at once, before the module state is looked up or any guard
  // is set up.
  if (PyUnicode_GET_LENGTH(data) == 0) return PyUnicode_New(0, 0);
  return capture([&] {
    return guarded(hashing_guard(state_of<State>(module)), [&] { return digest_str(data); });
  });
}

PyObject* sha256_hash_bytes(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  Arguments<1> arguments;
  if (!kSha256HashBytes.parse(args, nargs, kwnames, arguments)) return nullptr;
  PyObject* data = arguments[0];
  const Py_ssize_t size = PyBytes_GET_SIZE(data);
  // Zero bytes give the empty str here, not the 64-character digest of zero bytes that
  // digest_bytes_str would write.
  if (size == 0) return PyUnicode_New(0, 0);
  return capture([&] {
    return guarded(hashing_guard(state_of<State>(module)), [&] {
      return digest_bytes_str(
          std::string_view(PyBytes_AS_STRING(data), static_cast<std::size_t>(size)));
    });
  });
}

PyObject* verify_sha256_hash(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  Arguments<2> arguments;
  if (!kVerifySha256Hash.parse(args, nargs, kwnames, arguments)) return nullptr;
  PyObject* data = arguments[0];
  PyObject* expected_hash = arguments[1];
  // Either side empty is False without hashing, so an empty expected_hash never matches, not even
  // the empty str that sha256_hash returns for empty data.
  if (PyUnicode_GET_LENGTH(data) == 0 || PyUnicode_GET_LENGTH(expected_hash) == 0) {
    Py_RETURN_FALSE;
  }
  const State& state = state_of<State>(module);
  // A failure of the HashingError class gives False, as the docstring says; any other exception is
  // raised as it is.
  return capture_or_false(
      [&] {
        // While the module's sha256_hash is still the native one, the digest is computed here
        // under the hashing guard; once it is rebound, the replacement is called with data and
        // whatever it returns is compared.
        Object actual_hash = call_late(
            state.sha256_hash,
            [&] { return guarded(hashing_guard(state), [&] { return digest_str(data); }).value(); },
            [&](PyObject* replaced) { return call(replaced, {data}); });
        // The comparison is case-sensitive: an upper-case copy of a correct digest gives False. A
        // replacement that returns something other than an exact str is compared with the
        // interpreter's ==.
        return secret_equal(actual_hash.get(), expected_hash);
      },
      state.hashing_error);
}

void describe(MethodTable& table) {
  table
      .function(kSha256Hash, sha256_hash,
                "计算文本的SHA-256哈希值\n\n"
                "功能: 以UTF-8(surrogatepass)编码文本后计算SHA-256, 返回64位小写十六进制摘要;"
                "空文本返回空文本。\n"
                "入参: data (str) 待哈希的文本。\n"
                "出参: str 64位小写十六进制摘要, 空输入时为空文本。\n"
                "异常: HashingError 哈希计算失败时抛出(原异常作为其cause); "
                "TypeError 参数类型错误。")
      .function(kSha256HashBytes, sha256_hash_bytes,
                "计算字节串的SHA-256哈希值\n\n"
                "功能: 对字节串原样计算SHA-256, 返回64位小写十六进制摘要; 空字节串返回空文本。\n"
                "入参: data (bytes) 待哈希的字节串。\n"
                "出参: str 64位小写十六进制摘要, 空输入时为空文本。\n"
                "异常: HashingError 哈希计算失败时抛出(原异常作为其cause); "
                "TypeError 参数类型错误。")
      .function(kVerifySha256Hash, verify_sha256_hash,
                "验证文本的SHA-256哈希值\n\n"
                "功能: 以模块的sha256_hash重新计算文本摘要, 与期望值做区分大小写的比较。\n"
                "入参: data (str) 原文本; expected_hash (str) 期望的十六进制摘要。\n"
                "出参: bool 摘要一致时为True; 任一入参为空或哈希计算失败时为False。\n"
                "异常: TypeError 参数类型错误; 哈希以外的其他异常原样抛出。");
}

void exec(PyObject* module, State& state) {
  state.hashing_error = add_error_class(module, "HashingError", "哈希计算异常");
  // Binds the global name so that verify_sha256_hash follows a later assignment to the module's
  // sha256_hash.
  state.sha256_hash.bind_global(module, "sha256_hash");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.digest_kernel",
    "SHA-256哈希核心模块\n\n"
    "功能: 提供加密层共用的SHA-256哈希计算与校验。\n"
    "入参: 无(模块)。\n"
    "出参: sha256_hash、sha256_hash_bytes、verify_sha256_hash 三个函数与 HashingError。\n"
    "异常: HashingError 哈希计算失败。");

}  // namespace

PyMODINIT_FUNC PyInit_digest_kernel() { return g_module.init(); }
