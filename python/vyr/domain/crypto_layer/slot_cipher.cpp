// vyr.domain.crypto_layer.slot_cipher: the AES key-N cipher of information texts.
#include "_binding/legacy.h"
#include "vyr/key_n.h"

namespace {

using namespace vyr::legacy_binding;

PyObject* g_slot_cipher_error = nullptr;
// The wrappers call the module's current functions, as a caller may replace them.
ModuleName g_generate_info_hash_cipher;
ModuleName g_encrypt_with_slot_cipher;
ModuleName g_decrypt_with_slot_cipher;
ModuleName g_generate_aes_key_4;

// Every failure inside encryption or decryption, the module's own included, gets the prefix.
const Guard& encrypt_guard() {
  static const Guard guard{g_slot_cipher_error, "SLOT_CIPHER 加密失败: ", false, false};
  return guard;
}
const Guard& decrypt_guard() {
  static const Guard guard{g_slot_cipher_error, "SLOT_CIPHER decrypt failed: ", false, false};
  return guard;
}

bool is_large(std::string_view bytes) { return bytes.size() >= kReleaseGilBytes; }

// The bodies of the four functions the wrappers may call, for arguments already checked.

Object info_key_of(PyObject* plaintext) {
  const Utf8 bytes(plaintext);
  std::string key;
  {
    AllowThreads unlocked(is_large(bytes.view()));
    key = vyr::key_n::info_key(bytes.view());
  }
  return to_str(key);
}

Object encrypt_text(PyObject* plaintext, PyObject* key_n) {
  return check(guarded(encrypt_guard(), [&] {
    const Utf8 plain(plaintext);
    const Utf8 key(key_n);
    const std::size_t size = vyr::key_n::ciphertext_text_size(plain.view().size());
    Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
    char* out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text.get()));
    {
      AllowThreads unlocked(is_large(plain.view()));
      vyr::key_n::encrypt_to(plain.view(), key.view(), out);
    }
    return text;
  }));
}

Object decrypt_text(PyObject* ciphertext, PyObject* key_n) {
  return check(guarded(decrypt_guard(), [&] {
    const Utf8 text(ciphertext);
    const Utf8 key(key_n);
    std::string plain;
    {
      AllowThreads unlocked(is_large(text.view()));
      plain = vyr::key_n::decrypt(text.view(), key.view());
    }
    // Strict: a plaintext that held a lone surrogate encrypts but does not come back.
    return check(
        PyUnicode_DecodeUTF8(plain.data(), static_cast<Py_ssize_t>(plain.size()), nullptr));
  }));
}

Object random_key() { return to_str(vyr::key_n::random_key()); }

// The module's current `name` called with `args`; the native body while the name holds the
// original function and every argument is a str (anything else goes to the current object, which
// then raises its own TypeError).
template <class Native>
Object call_own(const ModuleName& name, std::initializer_list<PyObject*> args, Native native) {
  Object current = name.lookup();
  bool native_path = name.is_original(current.get());
  for (PyObject* arg : args) native_path = native_path && PyUnicode_CheckExact(arg);
  if (native_path) return native();
  return call(current.get(), args);
}

Object pair(Object first, Object second) {
  return check(PyTuple_Pack(2, first.get(), second.get()));
}

// ---------------------------------------------------------------------------------------------

PyObject* generate_info_hash_cipher(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static const Parameters<1> parameters{"generate_info_hash_cipher", {"plaintext"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "generate_info_hash_cipher", "plaintext")) {
    return nullptr;
  }
  return capture([&] { return info_key_of(arguments[0]); });
}

PyObject* encrypt_with_slot_cipher(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static const Parameters<2> parameters{"encrypt_with_slot_cipher", {"plaintext", "key_n"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "encrypt_with_slot_cipher", "plaintext") ||
      !expect_str(arguments[1], "encrypt_with_slot_cipher", "key_n")) {
    return nullptr;
  }
  return capture([&] { return encrypt_text(arguments[0], arguments[1]); });
}

PyObject* decrypt_with_slot_cipher(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static const Parameters<2> parameters{"decrypt_with_slot_cipher", {"ciphertext", "key_n"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "decrypt_with_slot_cipher", "ciphertext") ||
      !expect_str(arguments[1], "decrypt_with_slot_cipher", "key_n")) {
    return nullptr;
  }
  return capture([&] { return decrypt_text(arguments[0], arguments[1]); });
}

PyObject* encrypt_info(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"encrypt_info", {"plaintext"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "encrypt_info", "plaintext")) {
    return nullptr;
  }
  PyObject* plaintext = arguments[0];
  return capture([&] {
    Object key_n =
        call_own(g_generate_info_hash_cipher, {plaintext}, [&] { return info_key_of(plaintext); });
    Object ciphertext = call_own(g_encrypt_with_slot_cipher, {plaintext, key_n.get()},
                                 [&] { return encrypt_text(plaintext, key_n.get()); });
    return pair(std::move(ciphertext), std::move(key_n));
  });
}

// decrypt_info and decrypt_with_aes_key_4 are the module's decryption under another name.
template <const char* kName>
PyObject* decrypt_alias(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                        const char* key_name) {
  const std::array<const char*, 2> names{"ciphertext", key_name};
  const Parameters<2> parameters{kName, names};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "ciphertext") ||
      !expect_str(arguments[1], kName, key_name)) {
    return nullptr;
  }
  return capture([&] {
    return call_own(g_decrypt_with_slot_cipher, {arguments[0], arguments[1]},
                    [&] { return decrypt_text(arguments[0], arguments[1]); });
  });
}

constexpr char kDecryptInfo[] = "decrypt_info";
constexpr char kDecryptWithAesKey4[] = "decrypt_with_aes_key_4";

PyObject* decrypt_info(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return decrypt_alias<kDecryptInfo>(self, args, nargs, kwnames, "key_n");
}

PyObject* decrypt_with_aes_key_4(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return decrypt_alias<kDecryptWithAesKey4>(self, args, nargs, kwnames, "key");
}

PyObject* generate_aes_key_4(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const Parameters<0> parameters{"generate_aes_key_4", {}};
  std::array<PyObject*, 0> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  return capture([] { return random_key(); });
}

PyObject* encrypt_with_aes_key_4(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  static const Parameters<2> parameters{"encrypt_with_aes_key_4", {"plaintext", "key"}, 1};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "encrypt_with_aes_key_4", "plaintext") ||
      (arguments[1] != nullptr &&
       !expect_optional_str(arguments[1], "encrypt_with_aes_key_4", "key"))) {
    return nullptr;
  }
  PyObject* plaintext = arguments[0];
  return capture([&] {
    Object key;
    if (arguments[1] == nullptr || arguments[1] == Py_None ||
        PyUnicode_GET_LENGTH(arguments[1]) == 0) {
      key = call_own(g_generate_aes_key_4, {}, [] { return random_key(); });
    } else {
      key = Object::borrow(arguments[1]);
    }
    Object ciphertext = call_own(g_encrypt_with_slot_cipher, {plaintext, key.get()},
                                 [&] { return encrypt_text(plaintext, key.get()); });
    return pair(std::move(ciphertext), std::move(key));
  });
}

PyMethodDef g_methods[] = {
    function_entry("generate_info_hash_cipher", generate_info_hash_cipher,
                   "generate_info_hash_cipher($module, plaintext)\n--\n\n"
                   "生成信息的密钥N\n\n"
                   "功能: 以UTF-8(surrogatepass)编码明文后计算SHA-256, 得到该信息的密钥N"
                   "(信息完整哈希密文); 空文本同样计算。\n"
                   "入参: plaintext (str) 信息明文。\n"
                   "出参: str 64位小写十六进制密钥N。\n"
                   "异常: TypeError 参数类型错误。"),
    function_entry("encrypt_with_slot_cipher", encrypt_with_slot_cipher,
                   "encrypt_with_slot_cipher($module, plaintext, key_n)\n--\n\n"
                   "使用密钥N加密\n\n"
                   "功能: 以AES-256-CBC(PKCS7填充, 模块固定IV)加密明文, 结果为标准base64文本; "
                   "相同明文与密钥总得到相同密文。\n"
                   "入参: plaintext (str) 明文; key_n (str) 64位十六进制密钥(大小写均可)。\n"
                   "出参: str base64密文。\n"
                   "异常: SlotCipherError 密钥长度不是64、密钥非十六进制等任何加密失败, "
                   "消息以\"SLOT_CIPHER 加密失败: \"开头; TypeError 参数类型错误。"),
    function_entry("decrypt_with_slot_cipher", decrypt_with_slot_cipher,
                   "decrypt_with_slot_cipher($module, ciphertext, key_n)\n--\n\n"
                   "使用密钥N解密\n\n"
                   "功能: base64解码(宽松: 忽略字母表以外的字符)后以AES-256-CBC解密并去除PKCS7"
                   "填充, 按严格UTF-8解码为文本。\n"
                   "入参: ciphertext (str) base64密文; key_n (str) 64位十六进制密钥。\n"
                   "出参: str 明文。\n"
                   "异常: SlotCipherError 密钥错误、密文损坏、填充错误或明文不是有效UTF-8, "
                   "消息以\"SLOT_CIPHER decrypt failed: \"开头; TypeError 参数类型错误。"),
    function_entry("encrypt_info", encrypt_info,
                   "encrypt_info($module, plaintext)\n--\n\n"
                   "加密信息(自动生成密钥N)\n\n"
                   "功能: 由明文生成密钥N, 再以该密钥加密明文。\n"
                   "入参: plaintext (str) 信息明文。\n"
                   "出参: Tuple[str, str] (密文, 密钥N)。\n"
                   "异常: SlotCipherError 加密失败时原样抛出; TypeError 参数类型错误。"),
    function_entry("decrypt_info", decrypt_info,
                   "decrypt_info($module, ciphertext, key_n)\n--\n\n"
                   "解密信息\n\n"
                   "功能: 以密钥N解密信息密文, 同 decrypt_with_slot_cipher。\n"
                   "入参: ciphertext (str) base64密文; key_n (str) 64位十六进制密钥。\n"
                   "出参: str 明文。\n"
                   "异常: SlotCipherError 解密失败时原样抛出; TypeError 参数类型错误。"),
    function_entry("generate_aes_key_4", generate_aes_key_4,
                   "generate_aes_key_4($module)\n--\n\n"
                   "生成一次性随机密钥\n\n"
                   "功能: 从操作系统的安全随机源取32字节, 转为十六进制文本。\n"
                   "入参: 无。\n"
                   "出参: str 64位小写十六进制密钥, 每次调用不同。\n"
                   "异常: 无。"),
    function_entry("encrypt_with_aes_key_4", encrypt_with_aes_key_4,
                   "encrypt_with_aes_key_4($module, plaintext, key=None)\n--\n\n"
                   "使用一次性密钥加密\n\n"
                   "功能: 以给定密钥加密明文; 未给密钥(None或空文本)时生成新的随机密钥。\n"
                   "入参: plaintext (str) 明文; key (Optional[str]) 64位十六进制密钥。\n"
                   "出参: Tuple[str, str] (密文, 实际使用的密钥)。\n"
                   "异常: SlotCipherError 加密失败时原样抛出; TypeError 参数类型错误。"),
    function_entry("decrypt_with_aes_key_4", decrypt_with_aes_key_4,
                   "decrypt_with_aes_key_4($module, ciphertext, key)\n--\n\n"
                   "使用一次性密钥解密\n\n"
                   "功能: 以一次性密钥解密密文, 同 decrypt_with_slot_cipher。\n"
                   "入参: ciphertext (str) base64密文; key (str) 64位十六进制密钥。\n"
                   "出参: str 明文。\n"
                   "异常: SlotCipherError 解密失败时原样抛出; TypeError 参数类型错误。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module =
    module_definition("vyr.domain.crypto_layer.slot_cipher",
                      "AES密钥N加密模块\n\n"
                      "功能: 以AES-256-CBC(PKCS7填充, 固定IV)加密与解密信息文本, 密文为base64文本; "
                      "提供信息的密钥N、一次性随机密钥及其包装函数。\n"
                      "入参: 无(模块)。\n"
                      "出参: 八个加解密函数与 SlotCipherError。\n"
                      "异常: SlotCipherError 加密或解密失败。",
                      g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_slot_cipher() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  g_slot_cipher_error = new_error_class(module.get(), "SlotCipherError", "SLOT_CIPHER 加密异常");
  if (g_slot_cipher_error == nullptr ||
      !g_generate_info_hash_cipher.bind(module.get(), "generate_info_hash_cipher") ||
      !g_encrypt_with_slot_cipher.bind(module.get(), "encrypt_with_slot_cipher") ||
      !g_decrypt_with_slot_cipher.bind(module.get(), "decrypt_with_slot_cipher") ||
      !g_generate_aes_key_4.bind(module.get(), "generate_aes_key_4")) {
    return nullptr;
  }
  return module.release();
}
