// vyr.domain.crypto_layer.phrase_mill: the password of the first database user.
#include <algorithm>

#include "_binding/legacy.h"
#include "vyr/credentials.h"

namespace {

using namespace vyr::legacy_binding;
namespace credentials = vyr::credentials;

PyObject* g_password_error = nullptr;
ModuleName g_sha256_hash;  // imported from digest_kernel at load; callers replace it
ModuleName g_generate;     // the tolerant entry and verification call the module's current one

// The short-digest failure is raised inside the block and wrapped like any other.
const Guard& password_guard() {
  static const Guard guard{g_password_error, "密码生成失败: ", false, false};
  return guard;
}

credentials::Digest digest(bool strict) {
  return
      [strict](std::string_view utf8) { return call_digest_for_cut(g_sha256_hash, utf8, strict); };
}

// The strict derivation: checks outside the guard, their messages unprefixed.
std::string strict_password(PyObject* cpu_serial, PyObject* disk_id, PyObject* salts) {
  if (PyUnicode_GET_LENGTH(cpu_serial) == 0 || PyUnicode_GET_LENGTH(disk_id) == 0) {
    raise(g_password_error, "CPU序列号和硬盘ID不能为空");
  }
  // Reading a str key has no effect, so each value is fetched once and its absence tested.
  const Object salt1 = salt_value(salts, 1);
  const Object salt2 = salt_value(salts, 2);
  const Object salt3 = salt_value(salts, 3);
  if (PyDict_GET_SIZE(salts) == 0 || !salt1 || !salt2 || !salt3) {
    raise(g_password_error, "动态盐不完整，需要salt1、salt2、salt3");
  }
  if (!(salt_in_range(salt1.get()) && salt_in_range(salt2.get()) && salt_in_range(salt3.get()))) {
    raise(g_password_error, "动态盐值必须在1-9之间");
  }
  return guarded_value(password_guard(), [&] {
    const credentials::UserPasswordSalts values{
        repeat_count(salt1.get()), repeat_count(salt2.get()), slice_start_salt(salt3.get(), -1)};
    try {
      return credentials::user_password(Utf8(cpu_serial).view(), Utf8(disk_id).view(), values,
                                        digest(true), credentials::Derivation::strict);
    } catch (const credentials::ShortDigestError& error) {
      raise(g_password_error, error.what());
    }
  });
}

PyObject* generate_vyr_user1_password(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  static constexpr const char* kNames[] = {"cpu_serial", "disk_id", "salts"};
  PyObject* in[3];
  if (!parse_texts_then_dict("generate_vyr_user1_password", kNames, 3, args, nargs, kwnames, in)) {
    return nullptr;
  }
  return capture([&] { return to_str(strict_password(in[0], in[1], in[2])); });
}

PyObject* generate_vyr_user1_password_with_fallback(PyObject*, PyObject* const* args,
                                                    Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* kNames[] = {"cpu_serial", "disk_id", "salts"};
  PyObject* in[3];
  if (!parse_texts_then_dict("generate_vyr_user1_password_with_fallback", kNames, 3, args, nargs,
                             kwnames, in)) {
    return nullptr;
  }
  return capture([&]() -> Object {
    const Utf8 cpu_serial(in[0]);
    const Utf8 disk_id(in[1]);
    if (credentials::collection_failed(cpu_serial.view(), disk_id.view())) {
      // Unguarded and unchecked: every failure reaches the caller as it is.
      const Object salt1 = salt_or_one(in[2], 1);
      const Object salt2 = salt_or_one(in[2], 2);
      const Object salt3 = salt_or_one(in[2], 3);
      const credentials::UserPasswordSalts values{
          repeat_count(salt1.get()), repeat_count(salt2.get()), slice_start_salt(salt3.get(), -1)};
      return to_str(credentials::user_password(cpu_serial.view(), disk_id.view(), values,
                                               digest(false), credentials::Derivation::tolerant));
    }
    Object generate = g_generate.lookup();
    if (g_generate.is_original(generate.get())) {
      return to_str(strict_password(in[0], in[1], in[2]));
    }
    return call(generate.get(), {in[0], in[1], in[2]});
  });
}

PyObject* verify_vyr_user1_password(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static constexpr const char* kNames[] = {"password", "cpu_serial", "disk_id", "salts"};
  PyObject* in[4];
  if (!parse_texts_then_dict("verify_vyr_user1_password", kNames, 4, args, nargs, kwnames, in)) {
    return nullptr;
  }
  PyObject* result = capture([&]() -> Object {
    Object generate = g_generate.lookup();
    if (g_generate.is_original(generate.get())) {
      const std::string expected = strict_password(in[1], in[2], in[3]);
      return Object::borrow(Utf8(in[0]).view() == expected ? Py_True : Py_False);
    }
    Object expected = call(generate.get(), {in[1], in[2], in[3]});
    return check(PyObject_RichCompare(in[0], expected.get(), Py_EQ));
  });
  // A failed derivation is a mismatch; interrupts and exits still reach the caller.
  if (result == nullptr && PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  return result;
}

PyMethodDef g_methods[] = {
    function_entry("generate_vyr_user1_password", generate_vyr_user1_password,
                   "generate_vyr_user1_password($module, cpu_serial, disk_id, salts)\n--\n\n"
                   "生成vyr_user1数据库用户密码\n\n"
                   "功能: 将硬盘ID重复salt1次、CPU序列号重复salt2次后拼接并计算SHA-256, "
                   "取摘要第salt3位(从1起)至第25位, 再接摘要末5位。\n"
                   "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                   "salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt3(1-9)。\n"
                   "出参: str 小写十六进制密码, 长度为31减salt3。\n"
                   "异常: PasswordGenerationError 标识为空、动态盐不完整或越界, "
                   "或哈希计算失败(\"密码生成失败: \"加原因); TypeError 参数类型错误, "
                   "或动态盐无法与整数比较。"),
    function_entry("generate_vyr_user1_password_with_fallback",
                   generate_vyr_user1_password_with_fallback,
                   "generate_vyr_user1_password_with_fallback($module, cpu_serial, disk_id, "
                   "salts)\n--\n\n"
                   "容错生成vyr_user1数据库用户密码\n\n"
                   "功能: 任一硬件标识含\"_FAIL\"时不做校验地生成密码: 空标识以"
                   "\"CPU_FALLBACK\"/\"DISK_FALLBACK\"代替, 缺失的动态盐按1计; "
                   "否则等同于模块的generate_vyr_user1_password。\n"
                   "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                   "salts (Dict[str, int]) 动态盐。\n"
                   "出参: str 密码。\n"
                   "异常: 容错路径上的异常原样抛出; 否则同generate_vyr_user1_password; "
                   "TypeError 参数类型错误。"),
    function_entry("verify_vyr_user1_password", verify_vyr_user1_password,
                   "verify_vyr_user1_password($module, password, cpu_serial, disk_id, "
                   "salts)\n--\n\n"
                   "验证vyr_user1数据库用户密码\n\n"
                   "功能: 以模块的generate_vyr_user1_password重新生成密码并与给定密码比较。\n"
                   "入参: password (str) 待验证的密码; cpu_serial (str) CPU序列号; "
                   "disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。\n"
                   "出参: bool 一致时为True; 生成失败时为False。\n"
                   "异常: TypeError 参数类型错误(不转为False)。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.phrase_mill",
    "数据库首个用户密码生成模块\n\n"
    "功能: 由CPU序列号、硬盘ID与动态盐派生vyr_user1的数据库密码, 支持硬件采集失败时的"
    "容错生成与密码验证; 密码从不存储, 需要时重新派生。\n"
    "入参: 无(模块)。\n"
    "出参: generate_vyr_user1_password、generate_vyr_user1_password_with_fallback、"
    "verify_vyr_user1_password 三个函数与 PasswordGenerationError。\n"
    "异常: PasswordGenerationError 密码生成失败。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_phrase_mill() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  g_password_error = new_error_class(module.get(), "PasswordGenerationError", "密码生成异常");
  if (g_password_error == nullptr || !import_into(module.get(), "typing", "Dict") ||
      !import_into(module.get(), "vyr.domain.crypto_layer.digest_kernel", "sha256_hash") ||
      !g_sha256_hash.bind(module.get(), "sha256_hash") ||
      !g_generate.bind(module.get(), "generate_vyr_user1_password")) {
    return nullptr;
  }
  return module.release();
}
