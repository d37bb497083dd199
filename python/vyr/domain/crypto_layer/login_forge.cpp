// vyr.domain.crypto_layer.login_forge: derived, query and migration credentials, and the AES
// wrappers that encrypt under a key text.
#include <climits>

#include "_binding/legacy.h"
#include "vyr/digest.h"
#include "vyr/login_rules.h"

namespace {

using namespace vyr::legacy_binding;
namespace login = vyr::login;

constexpr char kDigestModule[] = "vyr.domain.crypto_layer.digest_kernel";
constexpr char kSlotCipherModule[] = "vyr.domain.crypto_layer.slot_cipher";

PyObject* g_credential_error = nullptr;
ModuleName g_sha256_hash;
ModuleName g_safe_int;
ModuleName g_generate_derived_credentials;  // verify calls the module's current one

// The module's own exception raised inside a block is wrapped like any other failure.
const Guard& derived_guard() {
  static const Guard guard{g_credential_error, "派生凭证生成失败: ", false, false};
  return guard;
}
const Guard& query_guard() {
  static const Guard guard{g_credential_error, "查询凭证生成失败: ", false, false};
  return guard;
}
const Guard& migration_guard() {
  static const Guard guard{g_credential_error, "迁移凭证生成失败: ", false, false};
  return guard;
}
const Guard& encrypt_guard() {
  static const Guard guard{g_credential_error, "AES加密失败: ", false, false};
  return guard;
}
const Guard& decrypt_guard() {
  static const Guard guard{g_credential_error, "AES decrypt failed: ", false, false};
  return guard;
}

PyObject* fail(std::string_view message) {
  try {
    raise(g_credential_error, message);
  } catch (const PythonError&) {
  }
  return nullptr;
}

login::Digest late_digest() {
  return [](std::string_view utf8) { return call_digest(g_sha256_hash, utf8); };
}

login::DigitReader late_safe_int() {
  return [](std::string_view character) { return call_safe_int_small(g_safe_int, character); };
}

// A salt as a machine integer: any object with __index__ (int, bool); larger magnitudes are
// saturated, which changes no cut. Anything else raises the interpreter's TypeError.
std::int64_t salt_value(PyObject* value) {
  Object integer = check(PyNumber_Index(value));
  int overflow = 0;
  const long long result = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
  if (result == -1 && PyErr_Occurred()) throw PythonError{};
  return result;
}

// The salt keys as interned str objects, made once: their hashes are then cached, so reading a
// salt costs one dictionary probe.
PyObject* salt_key(std::string_view name) {
  static PyObject* const keys[] = {
      PyUnicode_InternFromString("salt1"), PyUnicode_InternFromString("salt2"),
      PyUnicode_InternFromString("salt4"), PyUnicode_InternFromString("salt5")};
  const std::size_t index = name == "salt1" ? 0 : name == "salt2" ? 1 : name == "salt4" ? 2 : 3;
  if (keys[index] == nullptr) throw PythonError{};
  return keys[index];
}

// salts[name], or null when absent.
PyObject* salt_item(PyObject* salts, std::string_view name) {
  PyObject* value = PyDict_GetItemWithError(salts, salt_key(name));
  if (value == nullptr && PyErr_Occurred()) throw PythonError{};
  return value;
}

login::Salts rule_salts(PyObject* salts) {
  login::Salts out;
  out.salt1 = salt_value(salt_item(salts, "salt1"));
  out.salt2 = salt_value(salt_item(salts, "salt2"));
  out.salt4 = salt_value(salt_item(salts, "salt4"));
  out.salt5 = salt_value(salt_item(salts, "salt5"));
  return out;
}

Object credentials_tuple(const login::Credentials& credentials) {
  return text_tuple({credentials.account, credentials.password});
}

// ---------------------------------------------------------------------------------------------
// Storage and query rules: the same arguments and checks, except the third text and the range.

enum class Rule { derived, query };

PyObject* generate(Rule rule, const char* function, const char* third_name, PyObject* const* args,
                   Py_ssize_t nargs, PyObject* kwnames) {
  const Parameters<5> parameters{function,
                                 {"info_type", "agent_name", third_name, "weight_param", "salts"}};
  std::array<PyObject*, 5> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], function, "info_type") ||
      !expect_str(arguments[1], function, "agent_name") ||
      !expect_str(arguments[2], function, third_name)) {
    return nullptr;
  }
  Object weight(to_int(arguments[3], function, "weight_param"));
  if (!weight || !expect_dict(arguments[4], function, "salts")) return nullptr;
  PyObject* salts = arguments[4];

  return capture([&]() -> Object {
    if (PyUnicode_GET_LENGTH(arguments[0]) == 0 || PyUnicode_GET_LENGTH(arguments[1]) == 0 ||
        PyUnicode_GET_LENGTH(arguments[2]) == 0) {
      raise(g_credential_error,
            rule == Rule::derived ? login::kDerivedEmptyMessage : login::kQueryEmptyMessage);
    }
    Object zero = check(PyLong_FromLong(0));
    const int not_positive = PyObject_RichCompareBool(weight.get(), zero.get(), Py_LE);
    if (not_positive < 0) throw PythonError{};
    if (not_positive == 1) raise(g_credential_error, login::kWeightMessage);
    for (std::string_view key : login::kRequiredSalts) {
      if (salt_item(salts, key) == nullptr) {
        raise(g_credential_error, std::string(login::kMissingSaltMessage) + std::string(key));
      }
    }
    if (rule == Rule::derived) {
      // 1 <= value <= 9 as the interpreter compares, so a value of another type fails with the
      // comparison's own TypeError.
      Object low = check(PyLong_FromLongLong(login::kMinSalt));
      Object high = check(PyLong_FromLongLong(login::kMaxSalt));
      for (std::string_view key : login::kRequiredSalts) {
        PyObject* value = salt_item(salts, key);
        int in_range = PyObject_RichCompareBool(low.get(), value, Py_LE);
        if (in_range == 1) in_range = PyObject_RichCompareBool(value, high.get(), Py_LE);
        if (in_range < 0) throw PythonError{};
        if (in_range == 0) raise(g_credential_error, login::kSaltRangeMessage);
      }
    }
    return check(guarded(rule == Rule::derived ? derived_guard() : query_guard(), [&] {
      const std::string weight_text = int_text(weight.get());
      const login::Salts values = rule_salts(salts);
      const Utf8 info_type(arguments[0]);
      const Utf8 agent_name(arguments[1]);
      const Utf8 third(arguments[2]);
      return credentials_tuple(
          rule == Rule::derived
              ? login::derived_credentials(info_type.view(), agent_name.view(), third.view(),
                                           weight_text, values, late_digest(), late_safe_int())
              : login::query_credentials(info_type.view(), agent_name.view(), third.view(),
                                         weight_text, values, late_digest(), late_safe_int()));
    }));
  });
}

PyObject* generate_derived_credentials(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  return generate(Rule::derived, "generate_derived_credentials", "site_seal", args, nargs, kwnames);
}

PyObject* generate_query_credentials(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return generate(Rule::query, "generate_query_credentials", "disk_id", args, nargs, kwnames);
}

PyObject* verify_derived_credentials(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  static const char kName[] = "verify_derived_credentials";
  static const Parameters<7> parameters{kName,
                                        {"extract_account", "extract_password", "info_type",
                                         "agent_name", "disk_id", "weight_param", "salts"}};
  std::array<PyObject*, 7> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "extract_account") ||
      !expect_str(arguments[1], kName, "extract_password") ||
      !expect_str(arguments[2], kName, "info_type") ||
      !expect_str(arguments[3], kName, "agent_name") ||
      !expect_str(arguments[4], kName, "disk_id")) {
    return nullptr;
  }
  Object weight(to_int(arguments[5], kName, "weight_param"));
  if (!weight || !expect_dict(arguments[6], kName, "salts")) return nullptr;

  PyObject* result = capture([&]() -> Object {
    // The disk id goes where the storage rule takes the environment cipher.
    Object current = g_generate_derived_credentials.lookup();
    Object expected =
        call(current.get(), {arguments[2], arguments[3], arguments[4], weight.get(), arguments[6]});
    auto [expected_account, expected_password] = unpack<2>(expected.get());
    Object same_account = check(PyObject_RichCompare(arguments[0], expected_account.get(), Py_EQ));
    const int account_matches = PyObject_IsTrue(same_account.get());
    if (account_matches < 0) throw PythonError{};
    if (account_matches == 0) return same_account;
    return check(PyObject_RichCompare(arguments[1], expected_password.get(), Py_EQ));
  });
  if (result == nullptr && PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  return result;
}

PyObject* generate_migration_credentials(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                         PyObject* kwnames) {
  static const char kName[] = "generate_migration_credentials";
  static const Parameters<2> parameters{kName, {"migrate_key", "salts"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], kName, "migrate_key") ||
      !expect_dict(arguments[1], kName, "salts")) {
    return nullptr;
  }
  if (PyUnicode_GET_LENGTH(arguments[0]) == 0) return fail(login::kEmptyMigrateKeyMessage);
  if (PyDict_GET_SIZE(arguments[1]) == 0) return fail(login::kEmptySaltsMessage);
  return guarded(migration_guard(), [&] {
    const Utf8 migrate_key(arguments[0]);
    const std::string hash = call_digest(g_sha256_hash, migrate_key.view());
    // A missing salt, or one false in the truth sense (0, None, ""), counts as 1.
    auto read = [&](std::string_view key) -> std::int64_t {
      PyObject* value = salt_item(arguments[1], key);
      if (value == nullptr) return 1;
      const int truth = PyObject_IsTrue(value);
      if (truth < 0) throw PythonError{};
      return truth == 0 ? 1 : salt_value(value);
    };
    login::Salts salts;
    salts.salt4 = read(login::kMigrationSaltOrder[0]);
    salts.salt1 = read(login::kMigrationSaltOrder[1]);
    salts.salt5 = read(login::kMigrationSaltOrder[2]);
    salts.salt2 = read(login::kMigrationSaltOrder[3]);
    return credentials_tuple(login::migration_cuts(hash, salts));
  });
}

// ---------------------------------------------------------------------------------------------
// AES under a key text: the text's digest is the key N of the AES key-N cipher. Both functions
// import the digest and the cipher at each call, so replacing either in its module takes effect.

Object key_digest(PyObject* key) {
  Object sha256_hash = check(import_attribute(kDigestModule, "sha256_hash"));
  if (g_sha256_hash.is_original(sha256_hash.get())) {
    return to_str(vyr::digest_text(Utf8(key).view()));
  }
  return call(sha256_hash.get(), {key});
}

PyObject* aes_call(const char* function, const char* first_name, const char* cipher_function,
                   std::string_view empty_message, const Guard& guard, PyObject* const* args,
                   Py_ssize_t nargs, PyObject* kwnames) {
  const Parameters<2> parameters{function, {first_name, "key"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], function, first_name) ||
      !expect_str(arguments[1], function, "key")) {
    return nullptr;
  }
  if (PyUnicode_GET_LENGTH(arguments[0]) == 0 || PyUnicode_GET_LENGTH(arguments[1]) == 0) {
    return fail(empty_message);
  }
  return guarded(guard, [&] {
    Object key_hash = key_digest(arguments[1]);
    Object cipher = check(import_attribute(kSlotCipherModule, cipher_function));
    Object result = call(cipher.get(), {arguments[0], key_hash.get()});
    if (!PyUnicode_Check(result.get())) {
      raise(PyExc_TypeError, std::string(cipher_function) + "() returned " +
                                 Py_TYPE(result.get())->tp_name + ", expected str");
    }
    return result;
  });
}

PyObject* aes_encrypt(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return aes_call("aes_encrypt", "plaintext", "encrypt_with_slot_cipher",
                  login::kEmptyEncryptMessage, encrypt_guard(), args, nargs, kwnames);
}

PyObject* aes_decrypt(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return aes_call("aes_decrypt", "ciphertext", "decrypt_with_slot_cipher",
                  login::kEmptyDecryptMessage, decrypt_guard(), args, nargs, kwnames);
}

PyMethodDef g_methods[] = {
    function_entry(
        "generate_derived_credentials", generate_derived_credentials,
        "generate_derived_credentials($module, info_type, agent_name, site_seal, weight_param, "
        "salts)\n--\n\n"
        "生成派生凭证(存储规则)\n\n"
        "功能: 由信息类型、Agent名称、初始环境密文、权重参数与动态盐计算派生凭证: "
        "按权重数字重复拼接后取SHA-256, 再按salt与权重数字截取提取账号与提取密码。\n"
        "入参: info_type (str) 信息类型; agent_name (str) Agent名称; site_seal (str) "
        "初始环境密文; weight_param (int) 正整数权重参数; salts (Dict[str, int]) "
        "含salt1、salt2、salt4、salt5且取值1-9的动态盐。\n"
        "出参: Tuple[str, str] (提取账号, 提取密码)。\n"
        "异常: CredentialGenerationError 入参为空、权重非正、动态盐缺失或越界, 或计算失败"
        "(消息以\"派生凭证生成失败: \"开头); TypeError 参数类型错误。"),
    function_entry(
        "generate_query_credentials", generate_query_credentials,
        "generate_query_credentials($module, info_type, agent_name, disk_id, weight_param, "
        "salts)\n--\n\n"
        "生成查询凭证\n\n"
        "功能: 以硬盘ID代替初始环境密文、以第9位与第7位权重数字为重复次数计算查询凭证; "
        "不检查动态盐的取值范围。\n"
        "入参: info_type (str) 信息类型; agent_name (str) Agent名称; disk_id (str) 硬盘ID; "
        "weight_param (int) 正整数权重参数; salts (Dict[str, int]) 含salt1、salt2、salt4、"
        "salt5的动态盐。\n"
        "出参: Tuple[str, str] (提取账号, 提取密码)。\n"
        "异常: CredentialGenerationError 入参为空、权重非正、动态盐缺失, 或计算失败"
        "(消息以\"查询凭证生成失败: \"开头); TypeError 参数类型错误。"),
    function_entry(
        "verify_derived_credentials", verify_derived_credentials,
        "verify_derived_credentials($module, extract_account, extract_password, info_type, "
        "agent_name, disk_id, weight_param, salts)\n--\n\n"
        "验证派生凭证\n\n"
        "功能: 以存储规则重新生成凭证(disk_id 作为初始环境密文传入)并与给定凭证比较; "
        "账号一致时才比较密码。\n"
        "入参: extract_account (str) 提取账号; extract_password (str) 提取密码; "
        "info_type (str); agent_name (str); disk_id (str) 生成时使用的初始环境密文; "
        "weight_param (int); salts (Dict[str, int])。\n"
        "出参: bool 一致时为True; 生成失败时为False。\n"
        "异常: TypeError 参数类型错误。"),
    function_entry(
        "generate_migration_credentials", generate_migration_credentials,
        "generate_migration_credentials($module, migrate_key, salts)\n--\n\n"
        "生成迁移凭证\n\n"
        "功能: 由迁移密钥的SHA-256按salt4、salt5截取并拼接salt1、salt2位尾部, 得到迁移账号"
        "与迁移密码; 缺失或为假值的动态盐按1计。\n"
        "入参: migrate_key (str) 迁移密钥; salts (Dict[str, int]) 动态盐。\n"
        "出参: Tuple[str, str] (迁移账号, 迁移密码)。\n"
        "异常: CredentialGenerationError 迁移密钥或动态盐为空, 或计算失败"
        "(消息以\"迁移凭证生成失败: \"开头); TypeError 参数类型错误。"),
    function_entry("aes_encrypt", aes_encrypt,
                   "aes_encrypt($module, plaintext, key)\n--\n\n"
                   "AES加密\n\n"
                   "功能: 以密钥文本的SHA-256作为密钥N, 用AES密钥N加密明文。\n"
                   "入参: plaintext (str) 明文; key (str) 密钥文本。\n"
                   "出参: str base64密文。\n"
                   "异常: CredentialGenerationError 明文或密钥为空, 或加密失败"
                   "(消息以\"AES加密失败: \"开头); TypeError 参数类型错误。"),
    function_entry("aes_decrypt", aes_decrypt,
                   "aes_decrypt($module, ciphertext, key)\n--\n\n"
                   "AES解密\n\n"
                   "功能: 以密钥文本的SHA-256作为密钥N, 解密AES密钥N密文。\n"
                   "入参: ciphertext (str) base64密文; key (str) 密钥文本。\n"
                   "出参: str 明文。\n"
                   "异常: CredentialGenerationError 密文或密钥为空, 或解密失败"
                   "(消息以\"AES decrypt failed: \"开头); TypeError 参数类型错误。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.login_forge",
    "派生凭证模块\n\n"
    "功能: 生成与验证派生凭证(存储规则)、查询凭证与迁移凭证, 并提供以密钥文本加解密的"
    "AES包装函数。\n"
    "入参: 无(模块)。\n"
    "出参: 六个函数与 CredentialGenerationError。\n"
    "异常: CredentialGenerationError 凭证生成或AES加解密失败。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_login_forge() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  if (!import_into(module.get(), kDigestModule, "sha256_hash") ||
      !import_into(module.get(), "vyr.domain.crypto_layer.utils", "safe_int")) {
    return nullptr;
  }
  g_credential_error =
      new_error_class(module.get(), "CredentialGenerationError", "派生凭证生成异常");
  if (g_credential_error == nullptr || !g_sha256_hash.bind(module.get(), "sha256_hash") ||
      !g_safe_int.bind(module.get(), "safe_int") ||
      !g_generate_derived_credentials.bind(module.get(), "generate_derived_credentials")) {
    return nullptr;
  }
  return module.release();
}
