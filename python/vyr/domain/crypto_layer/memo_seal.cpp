// vyr.domain.crypto_layer.memo_seal: the info cipher of an information item.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "_binding/binding.h"
#include "_binding/salt_checks.h"
#include "vyr/credentials.h"
#include "vyr/digest.h"

namespace {

using namespace vyr::binding;
namespace credentials = vyr::credentials;

struct State {
  // The package root's, imported by generate_memo_seal at each call; native while it holds
  // digest_kernel's own.
  LateName sha256_hash;
  LateName safe_int;  // imported from utils at load; callers replace it

  template <class Visit>
  void references(Visit&& visit) {
    sha256_hash.references(visit);
    safe_int.references(visit);
  }
};

// Whether `value == 0` holds, by the interpreter's comparison.
bool equals_zero(const Object& value) {
  if (PyLong_CheckExact(value.get())) {
    int overflow = 0;
    return PyLong_AsLongLongAndOverflow(value.get(), &overflow) == 0 && overflow == 0;
  }
  Object zero = check(PyLong_FromLong(0));
  const int equal = PyObject_RichCompareBool(value.get(), zero.get(), Py_EQ);
  if (equal < 0) throw PythonError{};
  return equal == 1;
}

// The counts the rules read, as the core takes them: plain for the interpreter's own int (or
// bool) within 64 bits; any other value held under its number (0: the ninth weight digit) for the
// interpreter's `==`, `*` and slicing.
class Counts {
 public:
  credentials::Count read(Object value, int number) {
    if (PyLong_CheckExact(value.get()) || PyBool_Check(value.get())) {
      int overflow = 0;
      const long long count = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
      if (overflow == 0) return credentials::Count(count);
    }
    odd_[static_cast<std::size_t>(number)] = std::move(value);
    return credentials::Count::odd();
  }

  // The value of a count read as not plain.
  const Object& odd(int number) const { return odd_[static_cast<std::size_t>(number)]; }
  // The count as an object: the one held, or an int of a plain count.
  Object object(const credentials::Count& count, int number) const {
    if (count.plain) return check(PyLong_FromLongLong(count.value));
    return Object::borrow(odd(number).get());
  }

 private:
  std::array<Object, 11> odd_;
};

// The extension fields as the dict holds them when the rule sorts them, each name and value held
// for the call: an exact str is text, any other object the interpreter's to compare and multiply.
class ExtensionFields {
 public:
  ExtensionFields(PyObject* ext_fields, HeldValues& held) {
    if (ext_fields == Py_None || PyDict_GET_SIZE(ext_fields) == 0) return;
    const auto size = static_cast<std::size_t>(PyDict_GET_SIZE(ext_fields));
    objects_.reserve(size);
    texts_ = std::make_unique<std::optional<Utf8>[]>(2 * size);
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(ext_fields, &position, &key, &value)) {
      objects_.emplace_back(Object::borrow(key), Object::borrow(value));
    }
    fields_.reserve(size);
    for (const auto& [name, field_value] : objects_) {
      fields_.push_back({item(name.get(), held), item(field_value.get(), held)});
    }
  }

  std::span<const credentials::ExtField> fields() const { return fields_; }

  // sorted(ext_fields.items()) by the interpreter's own comparisons: the fields' positions.
  std::vector<std::size_t> sorted() const {
    Object items = check(PyList_New(static_cast<Py_ssize_t>(objects_.size())));
    std::vector<std::pair<PyObject*, std::size_t>> positions;
    positions.reserve(objects_.size());
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      PyObject* pair = PyTuple_Pack(2, objects_[i].first.get(), objects_[i].second.get());
      if (pair == nullptr) throw PythonError{};
      PyList_SET_ITEM(items.get(), static_cast<Py_ssize_t>(i), pair);
      positions.emplace_back(pair, i);
    }
    std::sort(positions.begin(), positions.end());
    if (PyList_Sort(items.get()) < 0) throw PythonError{};
    // The list holds the very pairs made above, reordered: each is found by its address.
    std::vector<std::size_t> order;
    order.reserve(objects_.size());
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      PyObject* const pair = PyList_GET_ITEM(items.get(), i);
      order.push_back(
          std::lower_bound(positions.begin(), positions.end(), std::make_pair(pair, std::size_t{0}))
              ->second);
    }
    return order;
  }

 private:
  credentials::ItemValue item(PyObject* object, HeldValues& held) {
    if (PyUnicode_CheckExact(object)) return texts_[used_++].emplace(object).view();
    return credentials::ItemValue::of_other(held.hold(Object::borrow(object)));
  }

  std::vector<std::pair<Object, Object>> objects_;  // alive while their views are used
  std::unique_ptr<std::optional<Utf8>[]> texts_;    // allocated once: each view stays in place
  std::size_t used_ = 0;
  std::vector<credentials::ExtField> fields_;
};

// The parameters of generate_memo_seal, by position.
enum Parameter : std::size_t {
  kInfoType,
  kInfoOwner,
  kDiff1,
  kDiff2,
  kDiff3,
  kExtFields,
  kSiteSeal,
  kWeightParam,
  kSalts
};

// weight_param is converted with int() after every other argument is checked: it takes no rule.
Signature<9> kGenerateMemoSeal{"generate_memo_seal",
                               {{{"info_type", Rule::str},
                                 {"info_owner", Rule::str},
                                 {"diff_1", Rule::optional_str, "None"},
                                 {"diff_2", Rule::optional_str, "None"},
                                 {"diff_3", Rule::optional_str, "None"},
                                 {"ext_fields", Rule::optional_dict, "None"},
                                 {"site_seal", Rule::optional_str, "None"},
                                 {"weight_param", Rule::object, "None"},
                                 {"salts", Rule::optional_dict, "None"}}},
                               2};
Signature<2> kExtractAccountPassword{"extract_account_password",
                                     {{{"memo_seal", Rule::str}, {"salts", Rule::dict}}}};

// The info cipher's checks, after its digest is imported and before anything is read.
Admission<0> memo_checked(const Arguments<9>& in, PyObject* weight_param) {
  PyObject* const site_seal = in[kSiteSeal];
  PyObject* const salts = in[kSalts];
  if (site_seal == Py_None || PyUnicode_GET_LENGTH(site_seal) == 0) {
    return Admission<0>::refuse(credentials::kSiteSealUnsetMessage);
  }
  if (weight_param == nullptr || !is_true(weight_param) || salts == Py_None ||
      PyDict_GET_SIZE(salts) == 0) {
    return Admission<0>::refuse(credentials::kWeightOrSaltsUnsetMessage);
  }
  return {};
}

// The info cipher of an admitted call (None in place of an omitted argument), digested natively,
// or by `replaced_digest` (whose result is returned as it is, whatever it is) when the package
// root's sha256_hash is another function.
Object info_cipher(const State& state, const Arguments<9>& in, PyObject* weight_param,
                   PyObject* replaced_digest) {
  const Utf8 info_type(in[kInfoType]);
  const Utf8 info_owner(in[kInfoOwner]);
  const Utf8 seal(in[kSiteSeal]);
  std::optional<Utf8> differences[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (in[kDiff1 + i] != Py_None) differences[i].emplace(in[kDiff1 + i]);
  }
  const DecimalText weight_text(weight_param);

  HeldValues held;
  std::optional<ExtensionFields> ext;
  credentials::InfoItem item;
  item.info_type = info_type.view();
  item.info_owner = info_owner.view();
  item.site_seal = seal.view();
  item.weight_text = weight_text.view();
  if (differences[0]) item.diff_1 = differences[0]->view();
  if (differences[1]) item.diff_2 = differences[1]->view();
  if (differences[2]) item.diff_3 = differences[2]->view();
  item.ext_fields = [&]() -> std::span<const credentials::ExtField> {
    return ext.emplace(in[kExtFields], held).fields();
  };

  // `salts.get("salt<n>", 1)` and safe_int(weight_str[8]), read where the rule reads them.
  Counts counts;
  const auto salt = [&](int number) {
    return counts.read(salt_or_one(in[kSalts], number), number);
  };
  const auto safe_int = [&](std::string_view character) {
    return counts.read(call_safe_int(state.safe_int, character), 0);
  };
  // The interpreter's own `==`, `*`, sort and join, for what the core does not answer for.
  credentials::InfoOperations operations;
  operations.multiply = [&](const credentials::ItemValue& value, const credentials::Count& count,
                            int number) -> vyr::Part {
    Object left;
    if (value.other) {
      left = Object::borrow(held[value.handle]);
      if (!is_true(left.get())) return vyr::Part::absent();
    } else {
      left = to_str(value.text);
    }
    const Object right = counts.object(count, number);
    return held.part(check(PyNumber_Multiply(left.get(), right.get())));
  };
  operations.equals_zero = [&](int number) { return equals_zero(counts.odd(number)); };
  operations.sort = [&](std::span<const credentials::ExtField>) { return ext->sorted(); };
  operations.join_failure = [&held](std::size_t item_number, std::size_t handle) {
    held.join_failure(item_number, handle);
  };
  Object replaced_result;
  const auto digest = [&](std::string_view utf8) -> vyr::DigestText {
    if (replaced_digest == nullptr) {
      return without_gil(utf8.size() >= kReleaseGilBytes, [&] { return vyr::digest_hex(utf8); });
    }
    // The combined text, wiped once the function is done with it; its result is the caller's.
    const SecretStr argument(to_str(utf8));
    replaced_result = call(replaced_digest, {argument.get()});
    return {};
  };
  const std::string cipher = credentials::info_cipher(item, salt, safe_int, digest, operations);
  return replaced_result ? std::move(replaced_result) : to_str(cipher);
}

PyObject* generate_memo_seal(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  Arguments<9> in;
  if (!kGenerateMemoSeal.parse(args, nargs, kwnames, in)) return nullptr;
  std::replace(in.slots(), in.slots() + kGenerateMemoSeal.parameters.size(),
               static_cast<PyObject*>(nullptr), Py_None);
  Object weight_param;
  if (in[kWeightParam] != Py_None) {
    weight_param = Object(to_int(in[kWeightParam], kGenerateMemoSeal.function, "weight_param"));
    if (!weight_param) return nullptr;
  }
  const State& state = state_of<State>(module);
  // The import comes first, before any check of the values.
  Object digest;
  if (capture([&] { digest = state.sha256_hash.lookup(); }) < 0) return nullptr;
  Admission<0> admission;
  if (!admit(PyExc_ValueError, admission, [&] { return memo_checked(in, weight_param.get()); })) {
    return nullptr;
  }
  PyObject* const replaced = state.sha256_hash.is_original(digest.get()) ? nullptr : digest.get();
  return capture([&] { return info_cipher(state, in, weight_param.get(), replaced); });
}

PyObject* extract_account_password(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  Arguments<2> in;
  if (!kExtractAccountPassword.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&]() -> Object {
    Counts salts;
    const credentials::Count salt4 = salts.read(salt_or_one(in[1], 4), 4);
    const credentials::Count salt5 = salts.read(salt_or_one(in[1], 5), 5);
    const credentials::Count salt1 = salts.read(salt_or_one(in[1], 1), 1);
    const credentials::Count salt2 = salts.read(salt_or_one(in[1], 2), 2);
    // The interpreter's `==` and slice bounds, for salts that are no plain int.
    const credentials::VirtualOperations operations{
        .equals_zero = [&](int number) { return equals_zero(salts.odd(number)); },
        .start =
            [&](int number, std::int64_t span) {
              return slice_span_salt(salts.odd(number), static_cast<long>(span));
            },
        .tail = [&](int number) { return slice_tail_salt(salts.odd(number)); }};
    const Utf8 memo_seal(in[0]);
    const vyr::AccountPassword virtual_credentials =
        credentials::virtual_credentials(memo_seal.view(), salt4, salt5, salt1, salt2, operations);
    return text_tuple({virtual_credentials.account, virtual_credentials.password});
  });
}

void describe(MethodTable& table) {
  table
      .function(kGenerateMemoSeal, generate_memo_seal,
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
                "TypeError 参数类型错误。")
      .function(kExtractAccountPassword, extract_account_password,
                "从信息密文提取虚拟账号与密码\n\n"
                "功能: 账号为密文第salt4位(从0起)起的5个字符接末salt1位, "
                "密码为第salt5位起的7个字符接末salt2位; 缺失的盐按1计, 值为0的盐按1计。\n"
                "入参: memo_seal (str) 信息密文; salts (Dict[str, int]) 动态盐。\n"
                "出参: tuple (虚拟账号, 虚拟密码)。\n"
                "异常: TypeError 参数类型错误, 或盐值无法用作切片位置。");
}

void exec(PyObject* module, State& state) {
  add_import_from(module, "typing", "Dict");
  add_import_from(module, "typing", "Optional");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");
  state.safe_int.bind_global(module, "safe_int");
  // The package root may still be loading: its sha256_hash is read only when a call needs it.
  const Object kernel_digest = import_from("vyr.domain.crypto_layer.digest_kernel", "sha256_hash");
  state.sha256_hash.bind_import_deferred("vyr.domain.crypto_layer", "sha256_hash",
                                         kernel_digest.get());
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.memo_seal",
    "信息完整哈希密文模块\n\n"
    "功能: 由信息条目的各字段、初始环境密文、权重参数与动态盐计算信息密文, "
    "并从信息密文截取虚拟账号与虚拟密码。\n"
    "入参: 无(模块)。\n"
    "出参: generate_memo_seal、extract_account_password 两个函数。\n"
    "异常: ValueError 初始环境密文、权重参数或动态盐未初始化。");

}  // namespace

PyMODINIT_FUNC PyInit_memo_seal() { return g_module.init(); }
