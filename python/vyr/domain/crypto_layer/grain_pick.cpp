// vyr.domain.crypto_layer.grain_pick: the ten dynamic salts of a personal key and weight parameter.
#include <string>

#include "_binding/legacy.h"
#include "vyr/salts.h"

namespace {

using namespace vyr::legacy_binding;

PyObject* g_grain_pick_error = nullptr;
ModuleName g_safe_int;             // salt5 reads the weight's tens digit through it
ModuleName g_extract_grain_picks;  // extract_single_salt calls the module's current functions
ModuleName g_get_salt;

// Values made once at load.
std::array<PyObject*, vyr::salts::kCount> g_salt_names{};  // "salt1" .. "salt10"
PyObject* g_salts_template = nullptr;  // the ten keys in order, each mapped to None
PyObject* g_zero = nullptr;
PyObject* g_min_salt = nullptr;
PyObject* g_max_salt = nullptr;

const vyr::weight::DigitReader g_read_digit = [](std::string_view character) {
  return call_safe_int_small(g_safe_int, character);
};

// extract_grain_picks on arguments already checked (a str and an int).
Object extract(PyObject* personal_key, PyObject* weight_param) {
  // Both checks here, in the rule's order and before the weight is written as text: str() of an
  // int of thousands of digits fails, and only after these checks may it.
  if (PyUnicode_GET_LENGTH(personal_key) <
      static_cast<Py_ssize_t>(vyr::salts::kMinPersonalKeyLength)) {
    raise(g_grain_pick_error, vyr::salts::kShortPersonalKeyMessage);
  }
  const int non_positive = PyObject_RichCompareBool(weight_param, g_zero, Py_LE);
  if (non_positive < 0) throw PythonError{};
  if (non_positive) raise(g_grain_pick_error, vyr::salts::kNonPositiveWeightMessage);

  const std::string weight_str = int_text(weight_param);
  const vyr::salts::Salts salts =
      vyr::salts::extract(Utf8(personal_key).view(), weight_str, g_read_digit);
  // A copy of a dict that already holds the ten keys in order: no table growth while filling.
  Object dict = check(PyDict_Copy(g_salts_template));
  for (std::size_t i = 0; i < vyr::salts::kCount; ++i) {
    Object value = check(PyLong_FromLongLong(salts[i]));
    if (PyDict_SetItem(dict.get(), g_salt_names[i], value.get()) < 0) throw PythonError{};
  }
  return dict;
}

// get_salt on arguments already checked (a dict and an int).
Object salt_of(PyObject* salts, PyObject* salt_number) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(salt_number, &overflow);
  if (number == -1 && PyErr_Occurred()) throw PythonError{};
  if (overflow != 0 || number < vyr::salts::kFirstServedSalt ||
      number > vyr::salts::kLastServedSalt) {
    raise(g_grain_pick_error, vyr::salts::kSaltNumberRangeMessage);
  }
  PyObject* value = PyDict_GetItemWithError(salts, g_salt_names[number - 1]);
  if (value == nullptr) {
    if (PyErr_Occurred()) throw PythonError{};
    raise(g_grain_pick_error, vyr::salts::missing_salt_message(std::to_string(number)));
  }
  return Object::borrow(value);
}

PyObject* extract_grain_picks(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  static const Parameters<2> parameters{"extract_grain_picks", {"personal_key", "weight_param"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], parameters.function, "personal_key")) {
    return nullptr;
  }
  Object weight_param(to_int(arguments[1], parameters.function, "weight_param"));
  if (!weight_param) return nullptr;
  return capture([&] { return extract(arguments[0], weight_param.get()); });
}

PyObject* get_salt(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<2> parameters{"get_salt", {"salts", "salt_number"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_dict(arguments[0], parameters.function, "salts")) {
    return nullptr;
  }
  Object salt_number(to_int(arguments[1], parameters.function, "salt_number"));
  if (!salt_number) return nullptr;
  return capture([&] { return salt_of(arguments[0], salt_number.get()); });
}

PyObject* validate_salts(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"validate_salts", {"salts"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_dict(arguments[0], parameters.function, "salts")) {
    return nullptr;
  }
  PyObject* salts = arguments[0];
  return capture([&] {
    for (PyObject* name : g_salt_names) {
      const int present = PyDict_Contains(salts, name);
      if (present < 0) throw PythonError{};
      if (!present) return Py_NewRef(Py_False);
    }
    for (PyObject* name : g_salt_names) {
      PyObject* value = PyDict_GetItemWithError(salts, name);
      if (value == nullptr) {
        // Only a key whose comparison misbehaves can vanish between the two passes.
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, name);
        throw PythonError{};
      }
      // isinstance(value, int), so booleans count; then the range, compared as Python would.
      if (!PyLong_Check(value)) return Py_NewRef(Py_False);
      const int below = PyObject_RichCompareBool(value, g_min_salt, Py_LT);
      if (below < 0) throw PythonError{};
      if (below) return Py_NewRef(Py_False);
      const int above = PyObject_RichCompareBool(value, g_max_salt, Py_GT);
      if (above < 0) throw PythonError{};
      if (above) return Py_NewRef(Py_False);
    }
    return Py_NewRef(Py_True);
  });
}

PyObject* extract_single_salt(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  static const Parameters<3> parameters{"extract_single_salt",
                                        {"personal_key", "weight_param", "salt_number"}};
  std::array<PyObject*, 3> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], parameters.function, "personal_key")) {
    return nullptr;
  }
  Object weight_param(to_int(arguments[1], parameters.function, "weight_param"));
  if (!weight_param) return nullptr;
  Object salt_number(to_int(arguments[2], parameters.function, "salt_number"));
  if (!salt_number) return nullptr;
  return capture([&] {
    Object extract_current = g_extract_grain_picks.lookup();
    Object salts = g_extract_grain_picks.is_original(extract_current.get())
                       ? extract(arguments[0], weight_param.get())
                       : call(extract_current.get(), {arguments[0], weight_param.get()});
    Object get_salt_current = g_get_salt.lookup();
    if (!g_get_salt.is_original(get_salt_current.get())) {
      return call(get_salt_current.get(), {salts.get(), salt_number.get()});
    }
    // The native get_salt still applies its own argument rule to what it is handed.
    if (!expect_dict(salts.get(), "get_salt", "salts")) throw PythonError{};
    return salt_of(salts.get(), salt_number.get());
  });
}

PyMethodDef g_methods[] = {
    function_entry("extract_grain_picks", extract_grain_picks,
                   "extract_grain_picks($module, personal_key, weight_param)\n--\n\n"
                   "提取动态盐\n\n"
                   "功能: 由个人密钥的长度与字符码位之和、权重参数及其十位数字计算salt1至salt10"
                   "十个动态盐, 每个为1-9的整数, 为0时取各自的回退值。\n"
                   "入参: personal_key (str) 个人密钥, 至少8个字符; weight_param (int) 正整数"
                   "权重参数。\n"
                   "出参: Dict[str, int] 按salt1至salt10顺序的动态盐字典。\n"
                   "异常: GrainPickError 个人密钥不足8位或权重参数非正整数时抛出; "
                   "TypeError 参数类型错误。"),
    function_entry("get_salt", get_salt,
                   "get_salt($module, salts, salt_number)\n--\n\n"
                   "获取指定编号的动态盐\n\n"
                   "功能: 从动态盐字典中读取编号为salt_number的动态盐, 仅支持编号1-5。\n"
                   "入参: salts (Dict[str, int]) 动态盐字典; salt_number (int) 动态盐编号(1-5)。\n"
                   "出参: int 对应的动态盐。\n"
                   "异常: GrainPickError 编号超出1-5或字典中不存在该动态盐时抛出; "
                   "TypeError 参数类型错误。"),
    function_entry("validate_salts", validate_salts,
                   "validate_salts($module, salts)\n--\n\n"
                   "验证动态盐字典\n\n"
                   "功能: 检查字典是否含有salt1至salt10全部键, 且每个值均为1-9的整数"
                   "(布尔值视为整数); 其他键忽略。\n"
                   "入参: salts (Dict[str, int]) 待验证的动态盐字典。\n"
                   "出参: bool 完整且合法时为True, 否则为False。\n"
                   "异常: 对字典参数不抛出异常; TypeError 参数类型错误。"),
    function_entry(
        "extract_single_salt", extract_single_salt,
        "extract_single_salt($module, personal_key, weight_param, salt_number)\n--\n\n"
        "提取单个动态盐\n\n"
        "功能: 以模块的extract_grain_picks计算全部动态盐, 再以get_salt取出编号为"
        "salt_number的动态盐(仅支持1-5)。\n"
        "入参: personal_key (str) 个人密钥; weight_param (int) 权重参数; "
        "salt_number (int) 动态盐编号(1-5)。\n"
        "出参: int 对应的动态盐。\n"
        "异常: GrainPickError 同extract_grain_picks与get_salt; TypeError 参数类型错误。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.grain_pick",
    "动态盐提取模块\n\n"
    "功能: 由个人密钥与权重参数确定性地计算十个动态盐(salt1至salt10, 取值1-9), "
    "并提供按编号读取与字典验证。\n"
    "入参: 无(模块)。\n"
    "出参: GrainPickError 与 extract_grain_picks、get_salt、validate_salts、extract_single_salt。\n"
    "异常: GrainPickError 动态盐提取失败。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_grain_pick() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  PyObject* const m = module.get();
  if (!import_into(m, "typing", "Dict") ||
      !import_into(m, "vyr.domain.crypto_layer.utils", "safe_int") ||
      !g_safe_int.bind(m, "safe_int") || !g_extract_grain_picks.bind(m, "extract_grain_picks") ||
      !g_get_salt.bind(m, "get_salt")) {
    return nullptr;
  }
  g_grain_pick_error = new_error_class(m, "GrainPickError", "动态盐提取异常");
  if (g_grain_pick_error == nullptr) return nullptr;
  for (std::size_t i = 0; i < vyr::salts::kCount; ++i) {
    const std::string name(vyr::salts::kNames[i]);
    g_salt_names[i] = PyUnicode_InternFromString(name.c_str());
    if (g_salt_names[i] == nullptr) return nullptr;
  }
  g_salts_template = PyDict_New();
  if (g_salts_template == nullptr) return nullptr;
  for (PyObject* name : g_salt_names) {
    if (PyDict_SetItem(g_salts_template, name, Py_None) < 0) return nullptr;
  }
  g_zero = PyLong_FromLong(0);
  g_min_salt = PyLong_FromLongLong(vyr::salts::kMinSalt);
  g_max_salt = PyLong_FromLongLong(vyr::salts::kMaxSalt);
  if (g_zero == nullptr || g_min_salt == nullptr || g_max_salt == nullptr) return nullptr;
  return module.release();
}
