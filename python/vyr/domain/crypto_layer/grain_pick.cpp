// vyr.domain.crypto_layer.grain_pick: the ten dynamic salts of a personal key and weight parameter.
#include <array>
#include <string>

#include "_binding/binding.h"
#include "vyr/salts.h"

namespace {

using namespace vyr::binding;
namespace salts = vyr::salts;

struct State {
  PyObject* grain_pick_error;    // GrainPickError
  PyObject* salts_template;      // the ten keys in order, each mapped to None
  SaltKeys salt_keys;            // the ten keys, for filling, reading and checking a salts dict
  LateName safe_int;             // salt5 reads the weight's tens digit through it
  LateName extract_grain_picks;  // extract_single_salt calls the module's current functions
  LateName get_salt;

  template <class Visit>
  void references(Visit&& visit) {
    visit(grain_pick_error);
    visit(salts_template);
    salt_keys.references(visit);
    safe_int.references(visit);
    extract_grain_picks.references(visit);
    get_salt.references(visit);
  }
};

// `value <op> bound` (op Py_LT, Py_LE or Py_GT) as the interpreter evaluates it. An exact int is
// compared here, which runs no Python code; any other value's own comparison is called.
bool compares(const Object& value, std::int64_t bound, int op) {
  int order = 0;
  if (PyLong_CheckExact(value.get())) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
    order = overflow != 0 ? overflow : (number > bound) - (number < bound);
  } else {
    const Object bound_object = check(PyLong_FromLongLong(bound));
    const int result = PyObject_RichCompareBool(value.get(), bound_object.get(), op);
    if (result < 0) throw PythonError{};
    return result == 1;
  }
  return op == Py_LT ? order < 0 : op == Py_LE ? order <= 0 : order > 0;
}

// extract_grain_picks on arguments already checked (a str and an int).
Object extract(const State& state, PyObject* personal_key, PyObject* weight_param) {
  // Both checks here, in the rule's order and before the weight is written as text: str() of an
  // int of thousands of digits fails, and only after these checks may it.
  if (PyUnicode_GET_LENGTH(personal_key) < static_cast<Py_ssize_t>(salts::kMinPersonalKeyLength)) {
    raise(state.grain_pick_error, salts::kShortPersonalKeyMessage);
  }
  if (compares(Object::borrow(weight_param), 0, Py_LE)) {
    raise(state.grain_pick_error, salts::kNonPositiveWeightMessage);
  }
  const std::string weight_str = int_text(weight_param);
  const Utf8 key(personal_key);
  const salts::Salts values =
      salts::extract(key.view(), weight_str, [&state](std::string_view character) {
        return call_safe_int_small(state.safe_int, character);
      });
  // A copy of a dict that already holds the ten keys in order: no table growth while filling.
  Object dict = check(PyDict_Copy(state.salts_template));
  for (int number = 1; number <= static_cast<int>(salts::kCount); ++number) {
    const Object value = check(PyLong_FromLongLong(values[static_cast<std::size_t>(number - 1)]));
    if (PyDict_SetItem(dict.get(), state.salt_keys[number], value.get()) < 0) throw PythonError{};
  }
  return dict;
}

// get_salt on arguments already checked (a dict and an int).
Object salt_of(const State& state, PyObject* salts_dict, PyObject* salt_number) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(salt_number, &overflow);
  if (number == -1 && PyErr_Occurred()) throw PythonError{};
  if (overflow != 0 || number < salts::kFirstServedSalt || number > salts::kLastServedSalt) {
    raise(state.grain_pick_error, salts::kSaltNumberRangeMessage);
  }
  Object value = dict_item(salts_dict, state.salt_keys[static_cast<int>(number)]);
  if (!value) raise(state.grain_pick_error, salts::missing_salt_message(std::to_string(number)));
  return value;
}

// validate_salts on a dict: every key present, then each value read once, held while its own
// comparisons run (they may change the dict), and re-read per key as `salts[key]` reads it.
Object are_valid(const State& state, PyObject* salts_dict) {
  for (int number = 1; number <= static_cast<int>(salts::kCount); ++number) {
    const int present = PyDict_Contains(salts_dict, state.salt_keys[number]);
    if (present < 0) throw PythonError{};
    if (!present) return Object::borrow(Py_False);
  }
  for (int number = 1; number <= static_cast<int>(salts::kCount); ++number) {
    const Object value = dict_item(salts_dict, state.salt_keys[number]);
    if (!value) {
      // Removed since the first pass by an earlier salt's or key's own code: reported as
      // salts[key] reports it.
      PyErr_SetObject(PyExc_KeyError, state.salt_keys[number]);
      throw PythonError{};
    }
    // isinstance(value, int), so booleans count; then the range, compared as Python would.
    if (!PyLong_Check(value.get()) || compares(value, salts::kMinSalt, Py_LT) ||
        compares(value, salts::kMaxSalt, Py_GT)) {
      return Object::borrow(Py_False);
    }
  }
  return Object::borrow(Py_True);
}

Signature<2> kExtractGrainPicks{"extract_grain_picks",
                                {{{"personal_key", Rule::str}, {"weight_param", Rule::integer}}}};
Signature<2> kGetSalt{"get_salt", {{{"salts", Rule::dict}, {"salt_number", Rule::integer}}}};
Signature<1> kValidateSalts{"validate_salts", {{{"salts", Rule::dict}}}};
Signature<3> kExtractSingleSalt{"extract_single_salt",
                                {{{"personal_key", Rule::str},
                                  {"weight_param", Rule::integer},
                                  {"salt_number", Rule::integer}}}};

PyObject* extract_grain_picks(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  Arguments<2> in;
  if (!kExtractGrainPicks.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return extract(state_of<State>(module), in[0], in[1]); });
}

PyObject* get_salt(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<2> in;
  if (!kGetSalt.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return salt_of(state_of<State>(module), in[0], in[1]); });
}

PyObject* validate_salts(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  Arguments<1> in;
  if (!kValidateSalts.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return are_valid(state_of<State>(module), in[0]); });
}

PyObject* extract_single_salt(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  Arguments<3> in;
  if (!kExtractSingleSalt.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&] {
    const Object salts_dict = call_late(
        state.extract_grain_picks, [&] { return extract(state, in[0], in[1]); },
        [&](PyObject* replaced) {
          return call(replaced, {in[0], in[1]});
        });
    return call_late(
        state.get_salt,
        [&] {
          // The native get_salt still applies its own argument rule to what it is handed.
          if (!expect_dict(salts_dict.get(), kGetSalt.function, "salts")) throw PythonError{};
          return salt_of(state, salts_dict.get(), in[2]);
        },
        [&](PyObject* replaced) {
          return call(replaced, {salts_dict.get(), in[2]});
        });
  });
}

void describe(MethodTable& table) {
  table
      .function(kExtractGrainPicks, extract_grain_picks,
                "提取动态盐\n\n"
                "功能: 由个人密钥的长度与字符码位之和、权重参数及其十位数字计算salt1至salt10"
                "十个动态盐, 每个为1-9的整数, 为0时取各自的回退值。\n"
                "入参: personal_key (str) 个人密钥, 至少8个字符; weight_param (int) 正整数"
                "权重参数。\n"
                "出参: Dict[str, int] 按salt1至salt10顺序的动态盐字典。\n"
                "异常: GrainPickError 个人密钥不足8位或权重参数非正整数时抛出; "
                "TypeError 参数类型错误。")
      .function(kGetSalt, get_salt,
                "获取指定编号的动态盐\n\n"
                "功能: 从动态盐字典中读取编号为salt_number的动态盐, 仅支持编号1-5。\n"
                "入参: salts (Dict[str, int]) 动态盐字典; salt_number (int) 动态盐编号(1-5)。\n"
                "出参: int 对应的动态盐。\n"
                "异常: GrainPickError 编号超出1-5或字典中不存在该动态盐时抛出; "
                "TypeError 参数类型错误。")
      .function(kValidateSalts, validate_salts,
                "验证动态盐字典\n\n"
                "功能: 检查字典是否含有salt1至salt10全部键, 且每个值均为1-9的整数"
                "(布尔值视为整数); 其他键忽略。\n"
                "入参: salts (Dict[str, int]) 待验证的动态盐字典。\n"
                "出参: bool 完整且合法时为True, 否则为False。\n"
                "异常: 对字典参数不抛出异常; TypeError 参数类型错误。")
      .function(kExtractSingleSalt, extract_single_salt,
                "提取单个动态盐\n\n"
                "功能: 以模块的extract_grain_picks计算全部动态盐, 再以get_salt取出编号为"
                "salt_number的动态盐(仅支持1-5)。\n"
                "入参: personal_key (str) 个人密钥; weight_param (int) 权重参数; "
                "salt_number (int) 动态盐编号(1-5)。\n"
                "出参: int 对应的动态盐。\n"
                "异常: GrainPickError 同extract_grain_picks与get_salt; TypeError 参数类型错误。");
}

void exec(PyObject* module, State& state) {
  add_import_from(module, "typing", "Dict");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");
  state.safe_int.bind_global(module, "safe_int");
  state.extract_grain_picks.bind_global(module, "extract_grain_picks");
  state.get_salt.bind_global(module, "get_salt");
  state.grain_pick_error = add_error_class(module, "GrainPickError", "动态盐提取异常");
  state.salts_template = check(PyDict_New()).release();
  state.salt_keys.fill();
  for (int number = 1; number <= static_cast<int>(salts::kCount); ++number) {
    if (PyDict_SetItem(state.salts_template, state.salt_keys[number], Py_None) < 0) {
      throw PythonError{};
    }
  }
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.grain_pick",
    "动态盐提取模块\n\n"
    "功能: 由个人密钥与权重参数确定性地计算十个动态盐(salt1至salt10, 取值1-9), "
    "并提供按编号读取与字典验证。\n"
    "入参: 无(模块)。\n"
    "出参: GrainPickError 与 extract_grain_picks、get_salt、validate_salts、extract_single_salt。\n"
    "异常: GrainPickError 动态盐提取失败。");

}  // namespace

PyMODINIT_FUNC PyInit_grain_pick() { return g_module.init(); }
