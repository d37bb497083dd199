// vyr.domain.crypto_layer.site_seal: the environment cipher and its extract account and password.
#include <algorithm>

#include "_binding/legacy.h"
#include "vyr/credentials.h"

namespace {

using namespace vyr::legacy_binding;
namespace credentials = vyr::credentials;

PyObject* g_site_seal_error = nullptr;
ModuleName g_sha256_hash;  // imported from digest_kernel at load; callers replace it
ModuleName g_generate;     // the tolerant entry and verification call the module's current one

// The short-digest failure is raised inside the block and wrapped like any other.
const Guard& generation_guard() {
  static const Guard guard{g_site_seal_error, "环境密文生成失败: ", false, false};
  return guard;
}

const Guard& extraction_guard() {
  static const Guard guard{g_site_seal_error, "提取凭证失败: ", false, false};
  return guard;
}

credentials::Digest digest(bool strict) {
  return
      [strict](std::string_view utf8) { return call_digest_for_cut(g_sha256_hash, utf8, strict); };
}

// The salts a rule reads, by number, as the objects the caller's dict holds.
template <std::size_t N>
using SaltObjects = std::array<Object, N>;

// Each required key present (the first missing one named), then each value within 1..9.
template <std::size_t N>
SaltObjects<N> required_salts(PyObject* salts, const std::array<int, N>& numbers) {
  // Reading a str key has no effect, so each value is fetched once and its absence tested.
  SaltObjects<N> values;
  for (std::size_t i = 0; i < N; ++i) {
    values[i] = salt_value(salts, numbers[i]);
    if (!values[i]) {
      raise(g_site_seal_error, "动态盐不完整，缺少salt" + std::to_string(numbers[i]));
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!salt_in_range(values[i].get())) raise(g_site_seal_error, "动态盐值必须在1-9之间");
  }
  return values;
}

// salt1, salt2, salt4 and salt5 as the rule uses them: counts for the combined text, then the
// positions of the cut.
credentials::SiteSealSalts generation_values(const SaltObjects<4>& salts) {
  PyObject* const salt1 = salts[0].get();
  PyObject* const salt2 = salts[1].get();
  PyObject* const salt4 = salts[2].get();
  PyObject* const salt5 = salts[3].get();
  credentials::SiteSealSalts values;
  values.salt4 = repeat_count(salt4);
  values.salt2 = repeat_count(salt2);
  slice_start_salt(salt2, -1);
  values.salt5 = slice_tail_salt(salt5);
  values.salt1 = slice_start_salt(salt1, -1);
  slice_tail_salt(salt1);
  return values;
}

Object as_tuple(const credentials::SiteSeal& seal) {
  return text_tuple({seal.cipher, seal.credentials.account, seal.credentials.password});
}

// The strict derivation: checks outside the guard, their messages unprefixed.
credentials::SiteSeal strict_seal(PyObject* cpu_serial, PyObject* disk_id, PyObject* salts) {
  if (PyUnicode_GET_LENGTH(cpu_serial) == 0 || PyUnicode_GET_LENGTH(disk_id) == 0) {
    raise(g_site_seal_error, "CPU序列号和硬盘ID不能为空");
  }
  const SaltObjects<4> objects = required_salts<4>(salts, {1, 2, 4, 5});
  return guarded_value(generation_guard(), [&] {
    const credentials::SiteSealSalts values = generation_values(objects);
    try {
      return credentials::site_seal(Utf8(cpu_serial).view(), Utf8(disk_id).view(), values,
                                    digest(true), credentials::Derivation::strict);
    } catch (const credentials::ShortDigestError& error) {
      raise(g_site_seal_error, error.what());
    }
  });
}

PyObject* generate_site_seal(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static constexpr const char* kNames[] = {"cpu_serial", "disk_id", "salts"};
  PyObject* in[3];
  if (!parse_texts_then_dict("generate_site_seal", kNames, 3, args, nargs, kwnames, in))
    return nullptr;
  return capture([&] { return as_tuple(strict_seal(in[0], in[1], in[2])); });
}

PyObject* generate_site_seal_with_fallback(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames) {
  static constexpr const char* kNames[] = {"cpu_serial", "disk_id", "salts"};
  PyObject* in[3];
  if (!parse_texts_then_dict("generate_site_seal_with_fallback", kNames, 3, args, nargs, kwnames,
                             in)) {
    return nullptr;
  }
  return capture([&]() -> Object {
    const Utf8 cpu_serial(in[0]);
    const Utf8 disk_id(in[1]);
    if (credentials::collection_failed(cpu_serial.view(), disk_id.view())) {
      // Unguarded and unchecked: every failure reaches the caller as it is.
      const SaltObjects<4> objects = {salt_or_one(in[2], 1), salt_or_one(in[2], 2),
                                      salt_or_one(in[2], 4), salt_or_one(in[2], 5)};
      return as_tuple(credentials::site_seal(cpu_serial.view(), disk_id.view(),
                                             generation_values(objects), digest(false),
                                             credentials::Derivation::tolerant));
    }
    Object generate = g_generate.lookup();
    if (g_generate.is_original(generate.get())) {
      return as_tuple(strict_seal(in[0], in[1], in[2]));
    }
    return call(generate.get(), {in[0], in[1], in[2]});
  });
}

PyObject* verify_site_seal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* kNames[] = {"site_seal", "cpu_serial", "disk_id", "salts"};
  PyObject* in[4];
  if (!parse_texts_then_dict("verify_site_seal", kNames, 4, args, nargs, kwnames, in))
    return nullptr;
  PyObject* result = capture([&]() -> Object {
    Object generate = g_generate.lookup();
    if (g_generate.is_original(generate.get())) {
      const std::string expected = strict_seal(in[1], in[2], in[3]).cipher;
      return Object::borrow(Utf8(in[0]).view() == expected ? Py_True : Py_False);
    }
    Object generated = call(generate.get(), {in[1], in[2], in[3]});
    Object expected = std::move(unpack<3>(generated.get())[0]);
    return check(PyObject_RichCompare(in[0], expected.get(), Py_EQ));
  });
  // A failed derivation is a mismatch; interrupts and exits still reach the caller.
  if (result == nullptr && PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  return result;
}

PyObject* extract_credentials_from_cipher(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) {
  static constexpr const char* kNames[] = {"site_seal", "salts"};
  PyObject* in[2];
  if (!parse_texts_then_dict("extract_credentials_from_cipher", kNames, 2, args, nargs, kwnames,
                             in)) {
    return nullptr;
  }
  return capture([&]() -> Object {
    if (PyUnicode_GET_LENGTH(in[0]) < credentials::kDigestLength) {
      raise(g_site_seal_error, "环境密文格式无效");
    }
    const SaltObjects<3> objects = required_salts<3>(in[1], {1, 2, 5});
    const credentials::ExtractedCredentials extracted = guarded_value(extraction_guard(), [&] {
      PyObject* const salt1 = objects[0].get();
      const std::int64_t salt2 = slice_start_salt(objects[1].get(), -1);
      const std::int64_t salt5 = slice_tail_salt(objects[2].get());
      const std::int64_t salt1_value = slice_start_salt(salt1, -1);
      slice_tail_salt(salt1);
      return credentials::cut_credentials(Utf8(in[0]).view(), salt1_value, salt2, salt5,
                                          credentials::Derivation::tolerant);
    });
    return text_tuple({extracted.account, extracted.password});
  });
}

PyMethodDef g_methods[] = {
    function_entry("generate_site_seal", generate_site_seal,
                   "generate_site_seal($module, cpu_serial, disk_id, salts)\n--\n\n"
                   "生成初始环境密文\n\n"
                   "功能: 将硬盘ID重复salt4次、CPU序列号重复salt2次后拼接并计算SHA-256, "
                   "得到环境密文, 并从中截取提取账号与提取密码。\n"
                   "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                   "salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt4、salt5(1-9)。\n"
                   "出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。\n"
                   "异常: SiteSealError 标识为空、动态盐缺失或越界, 或生成失败"
                   "(\"环境密文生成失败: \"加原因); TypeError 参数类型错误, "
                   "或动态盐无法与整数比较。"),
    function_entry("generate_site_seal_with_fallback", generate_site_seal_with_fallback,
                   "generate_site_seal_with_fallback($module, cpu_serial, disk_id, salts)\n--\n\n"
                   "容错生成初始环境密文\n\n"
                   "功能: 任一硬件标识含\"_FAIL\"时不做校验地生成环境密文: 空标识以"
                   "\"CPU_FALLBACK\"/\"DISK_FALLBACK\"代替, 缺失的动态盐按1计; "
                   "否则等同于模块的generate_site_seal。\n"
                   "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                   "salts (Dict[str, int]) 动态盐。\n"
                   "出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。\n"
                   "异常: 容错路径上的异常原样抛出; 否则同generate_site_seal; "
                   "TypeError 参数类型错误。"),
    function_entry("verify_site_seal", verify_site_seal,
                   "verify_site_seal($module, site_seal, cpu_serial, disk_id, salts)\n--\n\n"
                   "验证初始环境密文\n\n"
                   "功能: 以模块的generate_site_seal重新生成环境密文并与给定密文比较。\n"
                   "入参: site_seal (str) 待验证的环境密文; cpu_serial (str) CPU序列号; "
                   "disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。\n"
                   "出参: bool 一致时为True; 生成失败时为False。\n"
                   "异常: TypeError 参数类型错误(不转为False)。"),
    function_entry("extract_credentials_from_cipher", extract_credentials_from_cipher,
                   "extract_credentials_from_cipher($module, site_seal, salts)\n--\n\n"
                   "从环境密文提取账号与密码\n\n"
                   "功能: 不读取硬件, 从已保存的环境密文截取提取账号(第salt2位至第5位, "
                   "接末salt5位)与提取密码(第salt1位至第20位, 接末salt1位)。\n"
                   "入参: site_seal (str) 环境密文, 至少64个字符; "
                   "salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt5(1-9)。\n"
                   "出参: Tuple[str, str] (提取账号, 提取密码)。\n"
                   "异常: SiteSealError 密文过短、动态盐缺失或越界, 或截取失败"
                   "(\"提取凭证失败: \"加原因); TypeError 参数类型错误, "
                   "或动态盐无法与整数比较。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.site_seal",
    "初始环境密文模块\n\n"
    "功能: 由硬盘ID、CPU序列号与动态盐派生初始环境密文, 并从中截取提取账号与提取密码; "
    "支持硬件采集失败时的容错生成、密文验证, 以及从已保存的密文恢复账号与密码。\n"
    "入参: 无(模块)。\n"
    "出参: generate_site_seal、generate_site_seal_with_fallback、verify_site_seal、"
    "extract_credentials_from_cipher 四个函数与 SiteSealError。\n"
    "异常: SiteSealError 环境密文生成或提取失败。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_site_seal() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  g_site_seal_error = new_error_class(module.get(), "SiteSealError", "环境密文生成异常");
  if (g_site_seal_error == nullptr || !import_into(module.get(), "typing", "Dict") ||
      !import_into(module.get(), "typing", "Tuple") ||
      !import_into(module.get(), "vyr.domain.crypto_layer.digest_kernel", "sha256_hash") ||
      !g_sha256_hash.bind(module.get(), "sha256_hash") ||
      !g_generate.bind(module.get(), "generate_site_seal")) {
    return nullptr;
  }
  return module.release();
}
