// vyr.domain.crypto_layer.memo_seal: the info cipher of an information item.
#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "_binding/legacy.h"
#include "vyr/credentials.h"
#include "vyr/digest.h"

namespace {

using namespace vyr::legacy_binding;
namespace credentials = vyr::credentials;

ModuleName g_safe_int;                // imported from utils at load; callers replace it
PyObject* g_kernel_digest = nullptr;  // digest_kernel.sha256_hash, run natively while in place

constexpr const char* kPackage = "vyr.domain.crypto_layer";

// Whether `value == 0` holds, by the interpreter's comparison.
bool equals_zero(PyObject* value) {
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    return PyLong_AsLongLongAndOverflow(value, &overflow) == 0 && overflow == 0;
  }
  Object zero = check(PyLong_FromLong(0));
  const int equal = PyObject_RichCompareBool(value, zero.get(), Py_EQ);
  if (equal < 0) throw PythonError{};
  return equal == 1;
}

// `from vyr.domain.crypto_layer import sha256_hash`, at each call. With the package loaded and
// holding the name, the statement amounts to reading the attribute; anything else takes the
// full import, with its errors.
Object package_digest() {
  static PyObject* const package_name = PyUnicode_InternFromString(kPackage);
  static PyObject* const attribute = PyUnicode_InternFromString("sha256_hash");
  if (package_name == nullptr || attribute == nullptr) throw PythonError{};
  if (Object package{PyImport_GetModule(package_name)}; package && package.get() != Py_None) {
    if (Object value{PyObject_GetAttr(package.get(), attribute)}) return value;
  }
  PyErr_Clear();
  return check(import_attribute(kPackage, "sha256_hash"));
}

// str(n) of an int, without a round trip through a str object when it fits a machine word.
std::string decimal_text(PyObject* integer) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return int_text(integer);
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// The extension values in ascending order of their names, as `sorted(ext_fields.items())`
// orders them. A value that is not a str is used as the joining of the pieces would use it: a
// false one adds nothing, any other fails as its repetition or the join fails.
class ExtensionValues {
 public:
  ExtensionValues(PyObject* ext_fields, PyObject* salts) {
    if (ext_fields == Py_None || PyDict_GET_SIZE(ext_fields) == 0) return;
    held_ = sorted_values(ext_fields);
    texts_.reserve(held_.size());
    values_.reserve(held_.size());
    std::size_t joined = 6;  // the pieces before the extension values
    for (const Object& held : held_) {
      PyObject* value = held.get();
      if (PyUnicode_Check(value)) {
        texts_.emplace_back(value);
        values_.push_back(texts_.back().view());
        if (PyUnicode_GET_LENGTH(value) > 0) ++joined;
        continue;
      }
      const int truth = PyObject_IsTrue(value);
      if (truth < 0) throw PythonError{};
      values_.emplace_back();
      if (truth == 0) continue;
      Object repeat = salt_or_one(salts, credentials::ext_salt_number(values_.size() - 1));
      Object piece = check(PyNumber_Multiply(value, repeat.get()));
      raise(PyExc_TypeError, "sequence item " + std::to_string(joined) +
                                 ": expected str instance, " + Py_TYPE(piece.get())->tp_name +
                                 " found");
    }
  }

  const std::vector<std::string_view>& values() const { return values_; }

 private:
  // The values, each held, in the order of sorted(ext_fields.items()). Distinct str keys never
  // compare equal, so with str keys only the keys decide and they are ordered here by code point
  // without building the pairs; other keys take the interpreter's sort, with its comparisons.
  static std::vector<Object> sorted_values(PyObject* ext_fields) {
    std::vector<std::pair<PyObject*, PyObject*>> pairs;
    pairs.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(ext_fields)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    bool str_keys = true;
    while (PyDict_Next(ext_fields, &position, &key, &value)) {
      str_keys = str_keys && PyUnicode_CheckExact(key);
      pairs.emplace_back(key, value);
    }
    std::vector<Object> sorted;
    sorted.reserve(pairs.size());
    if (str_keys) {
      std::sort(pairs.begin(), pairs.end(), [](const auto& left, const auto& right) {
        return PyUnicode_Compare(left.first, right.first) < 0;
      });
      for (const auto& pair : pairs) sorted.push_back(Object::borrow(pair.second));
      return sorted;
    }
    Object items = check(PyDict_Items(ext_fields));
    if (PyList_Sort(items.get()) < 0) throw PythonError{};
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      sorted.push_back(Object::borrow(PyTuple_GET_ITEM(PyList_GET_ITEM(items.get(), i), 1)));
    }
    return sorted;
  }

  std::vector<Object> held_;  // the values, alive while their views are used
  std::vector<Utf8> texts_;   // reserved in full: each Utf8's view stays in place
  std::vector<std::string_view> values_;
};

PyObject* generate_memo_seal(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const Parameters<9> parameters{"generate_memo_seal",
                                        {"info_type", "info_owner", "diff_1", "diff_2", "diff_3",
                                         "ext_fields", "site_seal", "weight_param", "salts"},
                                        2};
  constexpr const char* kFunction = "generate_memo_seal";
  std::array<PyObject*, 9> in;
  if (!parameters.parse(args, nargs, kwnames, in)) return nullptr;
  for (std::size_t i = 2; i < in.size(); ++i) {
    if (in[i] == nullptr) in[i] = Py_None;
  }
  if (!expect_str(in[0], kFunction, "info_type") || !expect_str(in[1], kFunction, "info_owner") ||
      !expect_optional_str(in[2], kFunction, "diff_1") ||
      !expect_optional_str(in[3], kFunction, "diff_2") ||
      !expect_optional_str(in[4], kFunction, "diff_3") ||
      !expect_optional_dict(in[5], kFunction, "ext_fields") ||
      !expect_optional_str(in[6], kFunction, "site_seal") ||
      !expect_optional_dict(in[8], kFunction, "salts")) {
    return nullptr;
  }
  Object weight_param;
  if (in[7] != Py_None) {
    weight_param = Object(to_int(in[7], kFunction, "weight_param"));
    if (!weight_param) return nullptr;
  }
  PyObject* const site_seal = in[6];
  PyObject* const salts = in[8];

  return capture([&]() -> Object {
    Object sha256_hash = package_digest();
    if (site_seal == Py_None || PyUnicode_GET_LENGTH(site_seal) == 0) {
      raise(PyExc_ValueError, "初始环境密文未初始化");
    }
    const bool weight_set = weight_param && PyObject_IsTrue(weight_param.get()) == 1;
    if (!weight_set || salts == Py_None || PyDict_GET_SIZE(salts) == 0) {
      raise(PyExc_ValueError, "权重参数或动态盐未初始化");
    }

    const Utf8 info_type(in[0]);
    const Utf8 info_owner(in[1]);
    const Utf8 seal(site_seal);
    std::optional<Utf8> differences[3];
    for (std::size_t i = 0; i < 3; ++i) {
      if (in[2 + i] != Py_None) differences[i].emplace(in[2 + i]);
    }
    const std::string weight_text = decimal_text(weight_param.get());
    const ExtensionValues ext(in[5], salts);

    credentials::InfoItem item;
    item.info_type = info_type.view();
    item.info_owner = info_owner.view();
    item.site_seal = seal.view();
    item.weight_text = weight_text;
    if (differences[0]) item.diff_1 = differences[0]->view();
    if (differences[1]) item.diff_2 = differences[1]->view();
    if (differences[2]) item.diff_3 = differences[2]->view();
    item.ext_values = ext.values();

    const auto salt = [salts](int number) {
      Object value = salt_or_one(salts, number);
      return repeat_count(value.get());
    };
    const auto safe_int = [](std::string_view character) -> std::int64_t {
      Object value = call_safe_int(g_safe_int, character);
      return equals_zero(value.get()) ? 0 : repeat_count(value.get());
    };
    // A replaced digest's result is returned as it is, whatever it is.
    Object replaced_result;
    const auto digest = [&](std::string_view utf8) -> std::string {
      if (sha256_hash.get() == g_kernel_digest) {
        AllowThreads unlocked(utf8.size() >= kReleaseGilBytes);
        return vyr::digest_text(utf8);
      }
      Object argument = to_str(utf8);
      replaced_result = call(sha256_hash.get(), {argument.get()});
      return {};
    };
    std::string info_cipher = credentials::info_cipher(item, salt, safe_int, digest);
    return replaced_result ? std::move(replaced_result) : to_str(info_cipher);
  });
}

PyObject* extract_account_password(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static const Parameters<2> parameters{"extract_account_password", {"memo_seal", "salts"}};
  std::array<PyObject*, 2> in;
  if (!parameters.parse(args, nargs, kwnames, in) ||
      !expect_str(in[0], "extract_account_password", "memo_seal") ||
      !expect_dict(in[1], "extract_account_password", "salts")) {
    return nullptr;
  }
  return capture([&]() -> Object {
    const Object salt4 = salt_or_one(in[1], 4);
    const Object salt5 = salt_or_one(in[1], 5);
    const Object salt1 = salt_or_one(in[1], 1);
    const Object salt2 = salt_or_one(in[1], 2);
    // Each zero is decided first, in reading order; then the slices convert in their order.
    const bool zero4 = equals_zero(salt4.get()), zero5 = equals_zero(salt5.get());
    const bool zero1 = equals_zero(salt1.get()), zero2 = equals_zero(salt2.get());
    // A zero reaches the rule as 0, which counts it as 1.
    const std::int64_t start4 = zero4 ? 0 : slice_span_salt(salt4.get(), 5);
    const std::int64_t tail1 = zero1 ? 0 : slice_tail_salt(salt1.get());
    const std::int64_t start5 = zero5 ? 0 : slice_span_salt(salt5.get(), 7);
    const std::int64_t tail2 = zero2 ? 0 : slice_tail_salt(salt2.get());
    const credentials::VirtualCredentials virtual_credentials =
        credentials::virtual_credentials(Utf8(in[0]).view(), start4, start5, tail1, tail2);
    return text_tuple({virtual_credentials.account, virtual_credentials.password});
  });
}

PyMethodDef g_methods[] = {
    function_entry("generate_memo_seal", generate_memo_seal,
                   "generate_memo_seal($module, info_type, info_owner, diff_1=None, diff_2=None, "
                   "diff_3=None, ext_fields=None, site_seal=None, weight_param=None, "
                   "salts=None)\n--\n\n"
                   "生成信息完整哈希密文\n\n"
                   "功能: 将信息类型(按权重参数第9位重复)、初始环境密文(按salt2重复)、归属字段、"
                   "差异字段(按salt3/salt4/salt5重复)与按名称排序的扩展字段(按盐循环"
                   "3,4,5,6,7,8,9,10,2,1重复)依次拼接, 计算package根的sha256_hash。\n"
                   "入参: info_type (str) 信息类型; info_owner (str) 归属字段; "
                   "diff_1/diff_2/diff_3 (Optional[str]) 差异字段; "
                   "ext_fields (Optional[Dict[str, str]]) 扩展字段; site_seal (str) 初始环境密文; "
                   "weight_param (int) 权重参数; salts (Dict[str, int]) 动态盐。\n"
                   "出参: str 64位小写十六进制信息密文。\n"
                   "异常: ValueError 初始环境密文、权重参数或动态盐未初始化; "
                   "ImportError 包根无sha256_hash; safe_int、sha256_hash与重复运算的异常原样抛出; "
                   "TypeError 参数类型错误。"),
    function_entry("extract_account_password", extract_account_password,
                   "extract_account_password($module, memo_seal, salts)\n--\n\n"
                   "从信息密文提取虚拟账号与密码\n\n"
                   "功能: 账号为密文第salt4位(从0起)起的5个字符接末salt1位, "
                   "密码为第salt5位起的7个字符接末salt2位; 缺失的盐按1计, 值为0的盐按1计。\n"
                   "入参: memo_seal (str) 信息密文; salts (Dict[str, int]) 动态盐。\n"
                   "出参: tuple (虚拟账号, 虚拟密码)。\n"
                   "异常: TypeError 参数类型错误, 或盐值无法用作切片位置。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module =
    module_definition("vyr.domain.crypto_layer.memo_seal",
                      "信息完整哈希密文模块\n\n"
                      "功能: 由信息条目的各字段、初始环境密文、权重参数与动态盐计算信息密文, "
                      "并从信息密文截取虚拟账号与虚拟密码。\n"
                      "入参: 无(模块)。\n"
                      "出参: generate_memo_seal、extract_account_password 两个函数。\n"
                      "异常: ValueError 初始环境密文、权重参数或动态盐未初始化。",
                      g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_memo_seal() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  if (!import_into(module.get(), "typing", "Dict") ||
      !import_into(module.get(), "typing", "Optional") ||
      !import_into(module.get(), "vyr.domain.crypto_layer.utils", "safe_int") ||
      !g_safe_int.bind(module.get(), "safe_int")) {
    return nullptr;
  }
  g_kernel_digest = import_attribute("vyr.domain.crypto_layer.digest_kernel", "sha256_hash");
  if (g_kernel_digest == nullptr) return nullptr;
  return module.release();
}
