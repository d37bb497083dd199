// vyr.domain.crypto_layer.master_vault: the root key record and the weight parameter, encrypted
// under a key text cut from the root key hash.
#include "_binding/legacy.h"
#include "vyr/digest.h"
#include "vyr/vault.h"

namespace {

using namespace vyr::legacy_binding;
namespace vault = vyr::vault;

ModuleLogger g_logger;
// Everything the module calls goes through its namespace, so callers may replace it.
ModuleName g_sha256_hash;
ModuleName g_aes_encrypt;
ModuleName g_aes_decrypt;
ModuleName g_safe_int;
ModuleName g_get_aes_key_3;
ModuleName g_expand_weight_param;

// The module has no exception class of its own: its failures are the plain Exception.
const Guard& root_key_guard() {
  static const Guard guard{PyExc_Exception, "Decryption failed: ", false, false};
  return guard;
}
const Guard& weight_guard() {
  static const Guard guard{PyExc_Exception, "Weight param decryption failed: ", false, false};
  return guard;
}

// ---------------------------------------------------------------------------------------------
// Calls through the namespace, native while the name holds the original and the text is a str.

Object digest_of(PyObject* text) {
  Object current = g_sha256_hash.lookup();
  if (g_sha256_hash.is_original(current.get()) && PyUnicode_CheckExact(text)) {
    return to_str(vyr::digest_text(Utf8(text).view()));
  }
  return call(current.get(), {text});
}

Object cipher_key_of(PyObject* aes_key_2) {
  Object current = g_get_aes_key_3.lookup();
  if (g_get_aes_key_3.is_original(current.get()) && PyUnicode_CheckExact(aes_key_2)) {
    return to_str(vault::cipher_key_text(Utf8(aes_key_2).view()));
  }
  return call(current.get(), {aes_key_2});
}

std::string expansion(PyObject* weight_param) {
  return vault::expand_weight(
      Utf8(weight_param).view(), [](char32_t c) { return Py_UNICODE_ISDIGIT(c) != 0; },
      [](std::string_view character) { return call_safe_int_small(g_safe_int, character); });
}

Object expansion_of(PyObject* weight_param) {
  Object current = g_expand_weight_param.lookup();
  if (g_expand_weight_param.is_original(current.get()) && PyUnicode_CheckExact(weight_param)) {
    return to_str(expansion(weight_param));
  }
  return call(current.get(), {weight_param});
}

// `text + other` of a str, with the interpreter's TypeError when `other` is no str.
void require_str_operand(PyObject* other) {
  if (!PyUnicode_Check(other)) {
    raise(PyExc_TypeError,
          std::string("can only concatenate str (not \"") + Py_TYPE(other)->tp_name + "\") to str");
  }
}

// With the block's failure set: anything outside the Exception family passes untouched; otherwise
// `log_prefix + str(e)` is logged at error level and the failure becomes the guard's Exception,
// chained to e as an except clause chains it.
void log_and_wrap(std::string_view log_prefix, const Guard& guard) noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (type == nullptr || !PyErr_GivenExceptionMatches(type, PyExc_Exception)) {
    PyErr_Restore(type, value, traceback);
    return;
  }
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  bool logged = true;
  try {
    Object text = check(PyObject_Str(value));
    g_logger.error(std::string(log_prefix) + std::string(Utf8(text.get()).view()));
  } catch (...) {
    set_error_from_current_exception();
    logged = false;
  }
  if (logged) {
    PyErr_Restore(type, value, traceback);
    wrap_current_error(guard);
    return;
  }
  // Logging failed inside the handler: that failure is raised, with e as its context.
  PyObject* new_type = nullptr;
  PyObject* new_value = nullptr;
  PyObject* new_traceback = nullptr;
  PyErr_Fetch(&new_type, &new_value, &new_traceback);
  PyErr_NormalizeException(&new_type, &new_value, &new_traceback);
  PyException_SetContext(new_value, value);  // steals `value`
  Py_DECREF(type);
  Py_XDECREF(traceback);
  PyErr_Restore(new_type, new_value, new_traceback);
}

// aes_decrypt(text, key) as a guarded block with its log record.
Object decrypt_logged(PyObject* ciphertext, PyObject* aes_key_3, std::string_view log_prefix,
                      const Guard& guard) {
  PyObject* decrypted = capture([&] {
    Object aes_decrypt = g_aes_decrypt.lookup();
    return call(aes_decrypt.get(), {ciphertext, aes_key_3});
  });
  if (decrypted == nullptr) {
    log_and_wrap(log_prefix, guard);
    throw PythonError{};
  }
  return Object(decrypted);
}

[[noreturn]] void raise_exception(std::string_view message) { raise(PyExc_Exception, message); }

// ---------------------------------------------------------------------------------------------

PyObject* get_aes_key_3(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"_get_aes_key_3", {"aes_key_2"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "_get_aes_key_3", "aes_key_2")) {
    return nullptr;
  }
  return capture([&] { return to_str(vault::cipher_key_text(Utf8(arguments[0]).view())); });
}

PyObject* get_aes_key_1(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<0> parameters{"get_aes_key_1", {}};
  std::array<PyObject*, 0> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  return capture([] {
    // Imported at each call: a hardware module that cannot load fails this function alone.
    Object get_hardware_info =
        check(import_attribute("vyr.domain.crypto_layer.host_imprint", "get_hardware_info"));
    Object triple = call(get_hardware_info.get(), {});
    auto [cpu_serial, disk_id, mobo_serial] = unpack<3>(triple.get());
    Object joined = check(PyNumber_Add(cpu_serial.get(), disk_id.get()));
    joined = check(PyNumber_Add(joined.get(), mobo_serial.get()));
    return digest_of(joined.get());
  });
}

PyObject* get_aes_key_2(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<2> parameters{"get_aes_key_2", {"personal_key", "weight_param"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "get_aes_key_2", "personal_key") ||
      !expect_str(arguments[1], "get_aes_key_2", "weight_param")) {
    return nullptr;
  }
  return capture([&] {
    Object joined = check(PyUnicode_Concat(arguments[0], arguments[1]));
    return digest_of(joined.get());
  });
}

PyObject* encrypt_root_key_data(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const char kName[] = "encrypt_root_key_data";
  static const Parameters<3> parameters{kName, {"root_key", "migrate_key", "host_imprint"}};
  std::array<PyObject*, 3> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "root_key") ||
      !expect_str(arguments[1], kName, "migrate_key") ||
      !expect_str(arguments[2], kName, "host_imprint")) {
    return nullptr;
  }
  return capture([&] {
    const Utf8 root_key(arguments[0]);
    Object migrate_key_hash = digest_of(arguments[1]);
    require_str_operand(migrate_key_hash.get());
    // Without a weight parameter there is no key to encrypt under. Handing the record back
    // unencrypted would store the root key in the clear as if it were a ciphertext.
    if (!vault::has_weight_parameter(root_key.view())) {
      g_logger.error(vault::kMissingWeightMessage);
      raise_exception(vault::kMissingWeightMessage);
    }
    Object combined_data = to_str(vault::join_record(
        root_key.view(), Utf8(migrate_key_hash.get()).view(), Utf8(arguments[2]).view()));
    const vault::RootKeyParts parts = vault::split_root_key(root_key.view());
    Object key_text = to_str(parts.personal_key + parts.weight_param);
    Object aes_key_2 = digest_of(key_text.get());
    Object aes_key_3 = cipher_key_of(aes_key_2.get());
    Object aes_encrypt = g_aes_encrypt.lookup();
    return call(aes_encrypt.get(), {combined_data.get(), aes_key_3.get()});
  });
}

// The three fields of a decrypted record; anything but a str is split as the interpreter would.
Object record_dict(PyObject* decrypted) {
  std::array<Object, 3> fields;
  if (PyUnicode_Check(decrypted)) {
    const auto split = vault::split_record(Utf8(decrypted).view());
    if (!split) raise_exception(vault::kInvalidRecordMessage);
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = to_str((*split)[i]);
  } else {
    Object parts = check(PyObject_CallMethod(decrypted, "split", "s", "|"));
    const Py_ssize_t count = PyObject_Length(parts.get());
    if (count < 0) throw PythonError{};
    if (count != 3) raise_exception(vault::kInvalidRecordMessage);
    for (Py_ssize_t i = 0; i < 3; ++i) fields[i] = check(PySequence_GetItem(parts.get(), i));
  }
  Object record = check(PyDict_New());
  const char* const keys[] = {"root_key", "migrate_key_hash", "host_imprint"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (PyDict_SetItemString(record.get(), keys[i], fields[i].get()) < 0) throw PythonError{};
  }
  return record;
}

PyObject* decrypt_root_key_data(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const char kName[] = "decrypt_root_key_data";
  static const Parameters<2> parameters{kName, {"encrypted_data", "aes_key_2"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "encrypted_data") ||
      !expect_str(arguments[1], kName, "aes_key_2")) {
    return nullptr;
  }
  return capture([&] {
    Object aes_key_3 = cipher_key_of(arguments[1]);
    Object decrypted =
        decrypt_logged(arguments[0], aes_key_3.get(), vault::kRootKeyDecryptLog, root_key_guard());
    return record_dict(decrypted.get());
  });
}

PyObject* expand_weight_param(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  static const Parameters<1> parameters{"expand_weight_param", {"weight_param"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "expand_weight_param", "weight_param")) {
    return nullptr;
  }
  return capture([&] { return to_str(expansion(arguments[0])); });
}

PyObject* encrypt_weight_param(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const char kName[] = "encrypt_weight_param";
  static const Parameters<2> parameters{kName, {"weight_param", "aes_key_2"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "weight_param") ||
      !expect_str(arguments[1], kName, "aes_key_2")) {
    return nullptr;
  }
  return capture([&] {
    Object expanded = expansion_of(arguments[0]);
    Object aes_key_3 = cipher_key_of(arguments[1]);
    Object aes_encrypt = g_aes_encrypt.lookup();
    return call(aes_encrypt.get(), {expanded.get(), aes_key_3.get()});
  });
}

PyObject* decrypt_weight_param(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const char kName[] = "decrypt_weight_param";
  static const Parameters<2> parameters{kName, {"encrypted_weight_param", "aes_key_2"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "encrypted_weight_param") ||
      !expect_str(arguments[1], kName, "aes_key_2")) {
    return nullptr;
  }
  return capture([&] {
    Object aes_key_3 = cipher_key_of(arguments[1]);
    return decrypt_logged(arguments[0], aes_key_3.get(), vault::kWeightDecryptPrefix,
                          weight_guard());
  });
}

PyObject* hash_migrate_key(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"hash_migrate_key", {"migrate_key"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "hash_migrate_key", "migrate_key")) {
    return nullptr;
  }
  return capture([&] { return digest_of(arguments[0]); });
}

PyMethodDef g_methods[] = {
    function_entry("_get_aes_key_3", get_aes_key_3,
                   "_get_aes_key_3($module, aes_key_2)\n--\n\n"
                   "计算加密密钥文本\n\n"
                   "功能: 取根密钥哈希的前30个字符并逆序, 作为交给AES加解密的密钥文本; "
                   "不足30个字符时整体逆序。\n"
                   "入参: aes_key_2 (str) 根密钥哈希。\n"
                   "出参: str 密钥文本。\n"
                   "异常: TypeError 参数类型错误。"),
    function_entry("get_aes_key_1", get_aes_key_1,
                   "get_aes_key_1($module)\n--\n\n"
                   "计算硬件密钥\n\n"
                   "功能: 每次调用时导入host_imprint的get_hardware_info, 读取CPU序列号、硬盘ID与"
                   "主板序列号, 拼接后计算SHA-256。\n"
                   "入参: 无。\n"
                   "出参: str 64位十六进制硬件密钥。\n"
                   "异常: ImportError 硬件模块无法导入; 硬件信息读取与哈希的异常原样抛出。"),
    function_entry("get_aes_key_2", get_aes_key_2,
                   "get_aes_key_2($module, personal_key, weight_param)\n--\n\n"
                   "计算根密钥哈希\n\n"
                   "功能: 个人密钥与权重参数文本直接拼接后计算SHA-256。\n"
                   "入参: personal_key (str) 个人密钥; weight_param (str) 权重参数文本。\n"
                   "出参: str 根密钥哈希。\n"
                   "异常: TypeError 参数类型错误; 哈希异常原样抛出。"),
    function_entry("encrypt_root_key_data", encrypt_root_key_data,
                   "encrypt_root_key_data($module, root_key, migrate_key, host_imprint)\n--\n\n"
                   "加密根密钥记录\n\n"
                   "功能: 以\"根密钥|迁移密钥哈希|硬件指纹\"组成记录, 用根密钥中个人密钥与权重参数"
                   "导出的密钥文本加密。\n"
                   "入参: root_key (str) 形如\"个人密钥_权重参数\"的根密钥; migrate_key (str) "
                   "迁移密钥; host_imprint (str) 硬件指纹。\n"
                   "出参: str base64密文。\n"
                   "异常: Exception 根密钥为空或不含\"_\"(记录错误日志, 消息不含根密钥); "
                   "加密与哈希的异常原样抛出; TypeError 参数类型错误。"),
    function_entry("decrypt_root_key_data", decrypt_root_key_data,
                   "decrypt_root_key_data($module, encrypted_data, aes_key_2)\n--\n\n"
                   "解密根密钥记录\n\n"
                   "功能: 以根密钥哈希导出的密钥文本解密记录, 拆分为三个字段。\n"
                   "入参: encrypted_data (str) 记录密文; aes_key_2 (str) 根密钥哈希"
                   "(get_aes_key_2 的结果)。\n"
                   "出参: Dict[str, str] 含 root_key、migrate_key_hash、host_imprint。\n"
                   "异常: Exception 解密失败(消息以\"Decryption failed: \"开头, 并记录错误日志)"
                   "或记录格式错误(\"Invalid combined data format\"); TypeError 参数类型错误。"),
    function_entry("expand_weight_param", expand_weight_param,
                   "expand_weight_param($module, weight_param)\n--\n\n"
                   "扩展权重参数\n\n"
                   "功能: 以权重参数的首位数字为起点, 从\"123456789\"循环取9个字符; "
                   "空文本、含非数字字符或首位不在1-9时为\"123456789\"。\n"
                   "入参: weight_param (str) 权重参数文本。\n"
                   "出参: str 9位扩展权重参数。\n"
                   "异常: TypeError 参数类型错误。"),
    function_entry("encrypt_weight_param", encrypt_weight_param,
                   "encrypt_weight_param($module, weight_param, aes_key_2)\n--\n\n"
                   "加密权重参数\n\n"
                   "功能: 扩展权重参数后, 以根密钥哈希导出的密钥文本加密。\n"
                   "入参: weight_param (str) 权重参数文本; aes_key_2 (str) 根密钥哈希。\n"
                   "出参: str base64密文。\n"
                   "异常: 加密异常原样抛出; TypeError 参数类型错误。"),
    function_entry("decrypt_weight_param", decrypt_weight_param,
                   "decrypt_weight_param($module, encrypted_weight_param, aes_key_2)\n--\n\n"
                   "解密权重参数\n\n"
                   "功能: 以根密钥哈希导出的密钥文本解密, 得到9位扩展权重参数(而非原数字)。\n"
                   "入参: encrypted_weight_param (str) 密文; aes_key_2 (str) 根密钥哈希。\n"
                   "出参: str 9位扩展权重参数。\n"
                   "异常: Exception 解密失败(消息以\"Weight param decryption failed: \"开头, "
                   "并记录同样内容的错误日志); TypeError 参数类型错误。"),
    function_entry("hash_migrate_key", hash_migrate_key,
                   "hash_migrate_key($module, migrate_key)\n--\n\n"
                   "计算迁移密钥哈希\n\n"
                   "功能: 计算迁移密钥的SHA-256。\n"
                   "入参: migrate_key (str) 迁移密钥。\n"
                   "出参: str 64位十六进制哈希, 空文本时为空文本。\n"
                   "异常: TypeError 参数类型错误; 哈希异常原样抛出。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.master_vault",
    "根密钥与权重参数加密模块\n\n"
    "功能: 加密与解密根密钥记录(根密钥、迁移密钥哈希、硬件指纹)和扩展后的权重参数, "
    "并导出硬件密钥、根密钥哈希与加密密钥文本。\n"
    "入参: 无(模块)。\n"
    "出参: 九个函数与模块日志记录器 logger。\n"
    "异常: Exception 解密失败、记录格式错误或根密钥缺少权重参数。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_master_vault() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  constexpr char kPackage[] = "vyr.domain.crypto_layer.";
  const std::string digest_module = std::string(kPackage) + "digest_kernel";
  const std::string login_module = std::string(kPackage) + "login_forge";
  const std::string utils_module = std::string(kPackage) + "utils";
  if (!import_into(module.get(), digest_module.c_str(), "sha256_hash") ||
      !import_into(module.get(), login_module.c_str(), "aes_encrypt") ||
      !import_into(module.get(), login_module.c_str(), "aes_decrypt") ||
      !import_into(module.get(), utils_module.c_str(), "safe_int") ||
      !g_logger.init(module.get()) || !g_sha256_hash.bind(module.get(), "sha256_hash") ||
      !g_aes_encrypt.bind(module.get(), "aes_encrypt") ||
      !g_aes_decrypt.bind(module.get(), "aes_decrypt") ||
      !g_safe_int.bind(module.get(), "safe_int") ||
      !g_get_aes_key_3.bind(module.get(), "_get_aes_key_3") ||
      !g_expand_weight_param.bind(module.get(), "expand_weight_param")) {
    return nullptr;
  }
  return module.release();
}
