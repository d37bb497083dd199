// vyr.domain.crypto_layer.master_vault: the root key record and the weight parameter, encrypted
// under a key text cut from the root key hash.
#include <string>

#include "_binding/binding.h"
#include "vyr/digest.h"
#include "vyr/secret.h"
#include "vyr/vault.h"

namespace {

using namespace vyr::binding;
namespace vault = vyr::vault;

// Per-module state, reached from each function through state_of<State>(module); each late name
// resolves a module global at call time.
struct State {
  ModuleLogger logger;
  // Everything the module calls goes through its namespace, so callers may replace it.
  LateName sha256_hash;
  LateName aes_encrypt;
  LateName aes_decrypt;
  LateName safe_int;
  // These two name the module's own functions; reassigning them in the module changes what
  // cipher_key_of and encrypt_weight_param use.
  LateName get_aes_key_3;
  LateName expand_weight_param;
  // Imported at each call of get_aes_key_1: a hardware module that cannot load fails it alone.
  LateName get_hardware_info;

  // Hands every held object to visit; a field added to State must be visited here too, or its
  // references are never reported.
  template <class Visit>
  void references(Visit&& visit) {
    logger.references(visit);
    sha256_hash.references(visit);
    aes_encrypt.references(visit);
    aes_decrypt.references(visit);
    safe_int.references(visit);
    get_aes_key_3.references(visit);
    expand_weight_param.references(visit);
    get_hardware_info.references(visit);
  }
};

// The module has no exception class of its own: a failed decryption is logged, then raised as the
// plain Exception.
Guard root_key_guard(const State& state) {
  // Decryption failures become a plain Exception whose message starts with the root-key prefix,
  // while the log line uses a separate log prefix.
  return Guard{.error_class = PyExc_Exception,
               .prefix = vault::kRootKeyDecryptPrefix.data(),
               .logger = &state.logger,
               .log_prefix = vault::kRootKeyDecryptLog.data()};
}

// Unlike root_key_guard, the same prefix serves the raised message and the log line, so both begin
// with the same text.
Guard weight_guard(const State& state) {
  return Guard{.error_class = PyExc_Exception,
               .prefix = vault::kWeightDecryptPrefix.data(),
               .logger = &state.logger,
               .log_prefix = vault::kWeightDecryptPrefix.data()};
}

// Each Signature names a Python-visible function and checks its arguments by rule; _get_aes_key_3
// is also the global that state.get_aes_key_3 is bound to in exec.
Signature<1> kGetAesKey3{"_get_aes_key_3", {{{"aes_key_2", Rule::str}}}};
Signature<0> kGetAesKey1{"get_aes_key_1", {}};
Signature<2> kGetAesKey2{"get_aes_key_2",
                         {{{"personal_key", Rule::str}, {"weight_param", Rule::str}}}};
Signature<3> kEncryptRootKeyData{
    "encrypt_root_key_data",
    {{{"root_key", Rule::str}, {"migrate_key", Rule::str}, {"host_imprint", Rule::str}}}};
Signature<2> kDecryptRootKeyData{"decrypt_root_key_data",
                                 {{{"encrypted_data", Rule::str}, {"aes_key_2", Rule::str}}}};
Signature<1> kExpandWeightParam{"expand_weight_param", {{{"weight_param", Rule::str}}}};
Signature<2> kEncryptWeightParam{"encrypt_weight_param",
                                 {{{"weight_param", Rule::str}, {"aes_key_2", Rule::str}}}};
Signature<2> kDecryptWeightParam{
    "decrypt_weight_param", {{{"encrypted_weight_param", Rule::str}, {"aes_key_2", Rule::str}}}};
Signature<1> kHashMigrateKey{"hash_migrate_key", {{{"migrate_key", Rule::str}}}};

// ---------------------------------------------------------------------------------------------
// Calls through the namespace, native while the name holds the original.

// sha256_hash(text). A value that is no str goes to the current function, which refuses it itself.
Object digest_of(const State& state, PyObject* text) {
  // A non-exact str, a subclass included, always goes to the current sha256_hash, even the
  // original, so that function decides whether to accept or reject it.
  if (!PyUnicode_CheckExact(text)) return call(state.sha256_hash.lookup().get(), {text});
  return call_late(
      state.sha256_hash, [&] { return digest_str(text); },
      [&](PyObject* replaced) { return call(replaced, {text}); });
}

// Needs an str argument, since its UTF-8 view is taken directly; callers check that first.
Object cipher_key_text(PyObject* aes_key_2) {
  const Utf8 utf8(aes_key_2);
  return to_str(vault::cipher_key_text(utf8.view()));
}

// _get_aes_key_3(aes_key_2); a replaced sha256_hash may have made `aes_key_2` anything.
Object cipher_key_of(const State& state, PyObject* aes_key_2) {
  return call_late(
      state.get_aes_key_3,
      [&] {
        // The native path checks the type itself, because a replaced digest function may have
        // returned a non-str; expect_str has set the TypeError before PythonError is thrown.
        if (!expect_str(aes_key_2, kGetAesKey3.function, "aes_key_2")) throw PythonError{};
        return cipher_key_text(aes_key_2);
      },
      [&](PyObject* replaced) { return call(replaced, {aes_key_2}); });
}

// Digits are recognised by Python's Unicode digit test, not only ASCII 0-9, and each single digit
// character is converted by the module's current safe_int.
Object expansion(const State& state, PyObject* weight_param) {
  const Utf8 text(weight_param);
  return to_str(vault::expand_weight(
      text.view(), [](char32_t c) { return Py_UNICODE_ISDIGIT(c) != 0; },
      [&state](std::string_view character) {
        return call_safe_int_small(state.safe_int, character);
      }));
}

// aes_encrypt has no native path: the current module global is looked up at each call and called
// with (text, key).
Object encrypt_under(const State& state, PyObject* text, PyObject* aes_key_3) {
  Object aes_encrypt = state.aes_encrypt.lookup();
  return call(aes_encrypt.get(), {text, aes_key_3});
}

// aes_decrypt(text, key) as a guarded block that logs its failure. A wrong key is an expected
// failure: it comes back as a value, with no C++ throw on its way to the caller.
Outcome<Object> decrypt_logged(const State& state, const Guard& guard, PyObject* ciphertext,
                               PyObject* aes_key_3) {
  // A null Vectorcall result becomes a failed Outcome rather than a C++ throw, so guarded can log
  // it and raise the guard's Exception with its prefix.
  return guarded(guard, [&]() -> Outcome<Object> {
    const Object aes_decrypt = state.aes_decrypt.lookup();
    PyObject* const arguments[] = {ciphertext, aes_key_3};
    Object plaintext(PyObject_Vectorcall(aes_decrypt.get(), arguments, 2, nullptr));
    if (!plaintext) return PythonError{};
    return plaintext;
  });
}

[[noreturn]] void raise_exception(std::string_view message) { raise(PyExc_Exception, message); }

// The three fields of a decrypted record; anything but a str is split as the interpreter would.
Object record_dict(PyObject* decrypted) {
  std::array<Object, 3> fields;
  if (PyUnicode_Check(decrypted)) {
    const Utf8 record(decrypted);
    const auto split = vault::split_record(record.view());
    if (!split) raise_exception(vault::kInvalidRecordMessage);
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = to_str((*split)[i]);
  } else {
    Object parts = check(PyObject_CallMethod(decrypted, "split", "s", "|"));
    const Py_ssize_t count = PyObject_Length(parts.get());
    // A negative length means the split result has no length and a Python error is already set.
    if (count < 0) throw PythonError{};
    if (count != 3) raise_exception(vault::kInvalidRecordMessage);
    for (Py_ssize_t i = 0; i < 3; ++i) fields[i] = check(PySequence_GetItem(parts.get(), i));
  }
  // Field order fixes the keys: part 0 is root_key, part 1 migrate_key_hash, part 2 host_imprint.
  const char* const keys[] = {"root_key", "migrate_key_hash", "host_imprint"};
  Object record = check(PyDict_New());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // PyDict_SetItem takes its own references, so fields still releases its objects normally on
    // return.
    if (PyDict_SetItem(record.get(), interned(keys[i]), fields[i].get()) < 0) throw PythonError{};
  }
  return record;
}

// ---------------------------------------------------------------------------------------------

PyObject* get_aes_key_3(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<1> in;
  if (!kGetAesKey3.parse(args, nargs, kwnames, in)) return nullptr;
  // Called directly from Python, this always runs the native derivation, even if the module's
  // _get_aes_key_3 has been reassigned.
  return capture([&] { return cipher_key_text(in[0]); });
}

// The hardware module is imported at each call, so its import failure surfaces here alone.
// unpack<3> requires exactly three items, and they are joined with Python + before digest_of
// hashes the result.
PyObject* get_aes_key_1(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  Arguments<0> in;
  if (!kGetAesKey1.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&] {
    Object get_hardware_info = state.get_hardware_info.lookup();
    Object triple = call(get_hardware_info.get(), {});
    auto [cpu_serial, disk_id, mobo_serial] = unpack<3>(triple.get());
    Object joined = check(PyNumber_Add(cpu_serial.get(), disk_id.get()));
    joined = check(PyNumber_Add(joined.get(), mobo_serial.get()));
    return digest_of(state, joined.get());
  });
}

PyObject* get_aes_key_2(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  Arguments<2> in;
  if (!kGetAesKey2.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    // Both arguments passed the str rule, so plain concatenation with no separator is hashed;
    // encrypt_root_key_data joins personal key and weight the same way.
    Object joined = check(PyUnicode_Concat(in[0], in[1]));
    return digest_of(state_of<State>(module), joined.get());
  });
}

PyObject* encrypt_root_key_data(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  Arguments<3> in;
  if (!kEncryptRootKeyData.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&] {
    // Every text made on the way (the migrate key's hash, the record, the key text, its hash and
    // the cipher key text cut from it) is a secret of this call: each is wiped once the
    // collaborators it goes to are done with it.
    const Utf8 root_key(in[0]);
    const SecretStr migrate_key_hash(digest_of(state, in[1]));
    // combined_data = root_key + "|" + migrate_key_hash + "|" + host_imprint. A replaced digest
    // function's result that is no exact str meets the interpreter's own `+` (its error, or the
    // object's own addition).
    Object joined;
    // With an exact str hash the record is joined natively from UTF-8 views; this needs root_key
    // and host_imprint to be readable as text too.
    if (PyUnicode_CheckExact(migrate_key_hash.get())) {
      const Utf8 migrate_key_hash_text(migrate_key_hash.get());
      const Utf8 host_imprint(in[2]);
      joined = to_str(
          vault::join_record(root_key.view(), migrate_key_hash_text.view(), host_imprint.view())
              .view());
    } else {
      Object separator = to_str("|");
      joined = check(PyNumber_Add(in[0], separator.get()));
      joined = check(PyNumber_Add(joined.get(), migrate_key_hash.get()));
      joined = check(PyNumber_Add(joined.get(), separator.get()));
      joined = check(PyNumber_Add(joined.get(), in[2]));
    }
    const SecretStr combined_data(std::move(joined));
    // Without a weight parameter there is no key to encrypt under. Handing the record back
    // unencrypted would store the root key in the clear as if it were a ciphertext.
    if (!vault::has_weight_parameter(root_key.view())) {
      state.logger.error(vault::kMissingWeightMessage);
      raise_exception(vault::kMissingWeightMessage);
    }
    // split_root_key runs only after the weight check passed, so parts always has a weight part
    // here.
    const vault::RootKeyParts parts = vault::split_root_key(root_key.view());
    // Personal key and weight are concatenated without a separator, matching
    // get_aes_key_2(personal_key, weight_param), so a decrypting caller can obtain the same
    // aes_key_2 from the two parts.
    vyr::SecretBuffer<256> joined_parts;
    joined_parts.append(parts.personal_key);
    joined_parts.append(parts.weight_param);
    const SecretStr key_text(to_str(joined_parts.view()));
    // Key chain: key_text is hashed to aes_key_2, then cut to aes_key_3; decrypt_root_key_data
    // repeats only the last step on the aes_key_2 its caller supplies.
    const SecretStr aes_key_2(digest_of(state, key_text.get()));
    const SecretStr aes_key_3(cipher_key_of(state, aes_key_2.get()));
    return encrypt_under(state, combined_data.get(), aes_key_3.get());
  });
}

PyObject* decrypt_root_key_data(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  Arguments<2> in;
  if (!kDecryptRootKeyData.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&]() -> Outcome<Object> {
    // The cipher key text and the whole record are secrets of this call; the caller gets the
    // record's fields.
    const SecretStr aes_key_3(cipher_key_of(state, in[1]));
    // A wrong key arrives as a failed Outcome and is returned as-is, so the guard's logged
    // Exception reaches the caller; record_dict runs only on success.
    Outcome<Object> decrypted =
        decrypt_logged(state, root_key_guard(state), in[0], aes_key_3.get());
    if (decrypted.failed()) return decrypted;
    // The plaintext is moved out of the Outcome into a SecretStr, so the full record is wiped
    // after its fields have been copied into the dict.
    const SecretStr record(std::move(decrypted).value());
    return record_dict(record.get());
  });
}

PyObject* expand_weight_param(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  Arguments<1> in;
  if (!kExpandWeightParam.parse(args, nargs, kwnames, in)) return nullptr;
  // Exposed directly, this always runs the native expansion, regardless of the module's
  // expand_weight_param.
  return capture([&] { return expansion(state_of<State>(module), in[0]); });
}

PyObject* encrypt_weight_param(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  Arguments<2> in;
  if (!kEncryptWeightParam.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&] {
    // The module's current expand_weight_param decides what is encrypted, so the ciphertext holds
    // the expanded text and decrypt_weight_param returns that text, not the original input.
    const SecretStr expanded(call_late(
        state.expand_weight_param, [&] { return expansion(state, in[0]); },
        [&](PyObject* replaced) { return call(replaced, {in[0]}); }));
    const SecretStr aes_key_3(cipher_key_of(state, in[1]));
    return encrypt_under(state, expanded.get(), aes_key_3.get());
  });
}

PyObject* decrypt_weight_param(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  Arguments<2> in;
  if (!kDecryptWeightParam.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&] {
    const SecretStr aes_key_3(cipher_key_of(state, in[1]));
    // The decrypted object is returned unchanged, with no splitting or conversion; failures take
    // the weight guard's logged Exception.
    return decrypt_logged(state, weight_guard(state), in[0], aes_key_3.get());
  });
}

PyObject* hash_migrate_key(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<1> in;
  if (!kHashMigrateKey.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return digest_of(state_of<State>(module), in[0]); });
}

// Pairs each Signature with its C function and docstring; the Signature supplies the
// Python-visible name.
void describe(MethodTable& table) {
  table
      .function(kGetAesKey3, get_aes_key_3,
                "计算加密密钥文本\n\n"
                "功能: 取根密钥哈希的前30个字符并逆序, 作为交给AES加解密的密钥文本; "
                "不足30个字符时整体逆序。\n"
                "入参: aes_key_2 (str) 根密钥哈希。\n"
                "出参: str 密钥文本。\n"
                "异常: TypeError 参数类型错误。")
      .function(kGetAesKey1, get_aes_key_1,
                "计算硬件密钥\n\n"
                "功能: 每次调用时导入host_imprint的get_hardware_info, 读取CPU序列号、硬盘ID与"
                "主板序列号, 拼接后计算SHA-256。\n"
                "入参: 无。\n"
                "出参: str 64位十六进制硬件密钥。\n"
                "异常: ImportError 硬件模块无法导入; 硬件信息读取与哈希的异常原样抛出。")
      .function(kGetAesKey2, get_aes_key_2,
                "计算根密钥哈希\n\n"
                "功能: 个人密钥与权重参数文本直接拼接后计算SHA-256。\n"
                "入参: personal_key (str) 个人密钥; weight_param (str) 权重参数文本。\n"
                "出参: str 根密钥哈希。\n"
                "异常: TypeError 参数类型错误; 哈希异常原样抛出。")
      .function(kEncryptRootKeyData, encrypt_root_key_data,
                "加密根密钥记录\n\n"
                "功能: 以\"根密钥|迁移密钥哈希|硬件指纹\"组成记录, 用根密钥中个人密钥与权重参数"
                "导出的密钥文本加密。\n"
                "入参: root_key (str) 形如\"个人密钥_权重参数\"的根密钥; migrate_key (str) "
                "迁移密钥; host_imprint (str) 硬件指纹。\n"
                "出参: str base64密文。\n"
                "异常: Exception 根密钥为空或不含\"_\"(记录错误日志, 消息不含根密钥); "
                "加密与哈希的异常原样抛出; TypeError 参数类型错误。")
      .function(kDecryptRootKeyData, decrypt_root_key_data,
                "解密根密钥记录\n\n"
                "功能: 以根密钥哈希导出的密钥文本解密记录, 拆分为三个字段。\n"
                "入参: encrypted_data (str) 记录密文; aes_key_2 (str) 根密钥哈希"
                "(get_aes_key_2 的结果)。\n"
                "出参: Dict[str, str] 含 root_key、migrate_key_hash、host_imprint。\n"
                "异常: Exception 解密失败(消息以\"Decryption failed: \"开头, 并记录错误日志)"
                "或记录格式错误(\"Invalid combined data format\"); TypeError 参数类型错误。")
      .function(kExpandWeightParam, expand_weight_param,
                "扩展权重参数\n\n"
                "功能: 以权重参数的首位数字为起点, 从\"123456789\"循环取9个字符; "
                "空文本、含非数字字符或首位不在1-9时为\"123456789\"。\n"
                "入参: weight_param (str) 权重参数文本。\n"
                "出参: str 9位扩展权重参数。\n"
                "异常: TypeError 参数类型错误。")
      .function(kEncryptWeightParam, encrypt_weight_param,
                "加密权重参数\n\n"
                "功能: 扩展权重参数后, 以根密钥哈希导出的密钥文本加密。\n"
                "入参: weight_param (str) 权重参数文本; aes_key_2 (str) 根密钥哈希。\n"
                "出参: str base64密文。\n"
                "异常: 加密异常原样抛出; TypeError 参数类型错误。")
      .function(kDecryptWeightParam, decrypt_weight_param,
                "解密权重参数\n\n"
                "功能: 以根密钥哈希导出的密钥文本解密, 得到9位扩展权重参数(而非原数字)。\n"
                "入参: encrypted_weight_param (str) 密文; aes_key_2 (str) 根密钥哈希。\n"
                "出参: str 9位扩展权重参数。\n"
                "异常: Exception 解密失败(消息以\"Weight param decryption failed: \"开头, "
                "并记录同样内容的错误日志); TypeError 参数类型错误。")
      .function(kHashMigrateKey, hash_migrate_key,
                "计算迁移密钥哈希\n\n"
                "功能: 计算迁移密钥的SHA-256。\n"
                "入参: migrate_key (str) 迁移密钥。\n"
                "出参: str 64位十六进制哈希, 空文本时为空文本。\n"
                "异常: TypeError 参数类型错误; 哈希异常原样抛出。");
}

// The imported callables become module globals first, then each late name is bound to its global
// by name; get_hardware_info alone is resolved by an import deferred to its use.
void exec(PyObject* module, State& state) {
  constexpr char kLoginModule[] = "vyr.domain.crypto_layer.login_forge";
  add_import_from(module, "vyr.domain.crypto_layer.digest_kernel", "sha256_hash");
  add_import_from(module, kLoginModule, "aes_encrypt");
  add_import_from(module, kLoginModule, "aes_decrypt");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");
  state.logger.init(module);
  state.sha256_hash.bind_global(module, "sha256_hash");
  state.aes_encrypt.bind_global(module, "aes_encrypt");
  state.aes_decrypt.bind_global(module, "aes_decrypt");
  state.safe_int.bind_global(module, "safe_int");
  state.get_aes_key_3.bind_global(module, "_get_aes_key_3");
  state.expand_weight_param.bind_global(module, "expand_weight_param");
  state.get_hardware_info.bind_import_deferred("vyr.domain.crypto_layer.host_imprint",
                                               "get_hardware_info");
}

// Ties State, exec and describe together; PyInit_master_vault only returns g_module.init().
ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.master_vault",
    "根密钥与权重参数加密模块\n\n"
    "功能: 加密与解密根密钥记录(根密钥、迁移密钥哈希、硬件指纹)和扩展后的权重参数, "
    "并导出硬件密钥、根密钥哈希与加密密钥文本。\n"
    "入参: 无(模块)。\n"
    "出参: 九个函数与模块日志记录器 logger。\n"
    "异常: Exception 解密失败、记录格式错误或根密钥缺少权重参数。");

}  // namespace

PyMODINIT_FUNC PyInit_master_vault() { return g_module.init(); }
