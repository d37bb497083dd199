// vyr.domain.crypto_layer.tally_mint: weight parameters generated, parsed, validated and read.
#include "_binding/legacy.h"
#include "vyr/weight.h"

namespace {

using namespace vyr::legacy_binding;

PyObject* g_weight_generation_error = nullptr;
ModuleName g_safe_int;
// The modules `time` and `random` as the module's own names, their functions looked up at each
// call: replacing either (or `random.seed`) takes effect, as it would for Python code.
ModuleName g_time;
ModuleName g_random;

// Values made once at load.
PyObject* g_time_name = nullptr;     // "time"
PyObject* g_randint_name = nullptr;  // "randint"
PyObject* g_milliseconds_per_second = nullptr;
PyObject* g_random_min = nullptr;
PyObject* g_random_max = nullptr;
PyObject* g_timestamp_key = nullptr;  // the keys of the parsed form, in their order
PyObject* g_random_key = nullptr;
PyObject* g_length_key = nullptr;

// Every failure of a generator is wrapped, the module's own class too: the text wraps any
// exception raised in the block.
const Guard& generation_guard() {
  static const Guard guard{g_weight_generation_error, vyr::weight::kGenerationFailedPrefix, false,
                           false};
  return guard;
}

// int(time.time() * 1000)
Object current_timestamp_ms() {
  Object time_module = g_time.lookup();
  Object time_function = check(PyObject_GetAttr(time_module.get(), g_time_name));
  Object seconds = call(time_function.get(), {});
  Object milliseconds = check(PyNumber_Multiply(seconds.get(), g_milliseconds_per_second));
  return check(PyNumber_Long(milliseconds.get()));
}

// random.randint(100, 999) of the interpreter's shared generator.
Object random_number() {
  Object random_module = g_random.lookup();
  Object randint = check(PyObject_GetAttr(random_module.get(), g_randint_name));
  return call(randint.get(), {g_random_min, g_random_max});
}

// safe_int(str(timestamp_ms) + str(random_num)), timestamp_ms null for the current time.
Object generate(PyObject* timestamp_ms) {
  Object current;
  if (timestamp_ms == nullptr) {
    current = current_timestamp_ms();
    timestamp_ms = current.get();
  }
  Object random_num = random_number();
  Object timestamp_text = check(PyObject_Str(timestamp_ms));
  Object random_text = check(PyObject_Str(random_num.get()));
  return call_safe_int(g_safe_int, vyr::weight::compose(Utf8(timestamp_text.get()).view(),
                                                        Utf8(random_text.get()).view()));
}

PyObject* generate_weight_parameter(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static const Parameters<0> parameters{"generate_weight_parameter", {}};
  std::array<PyObject*, 0> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  return guarded(generation_guard(), [] { return generate(nullptr); });
}

PyObject* generate_weight_parameter_with_timestamp(PyObject*, PyObject* const* args,
                                                   Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{
      "generate_weight_parameter_with_timestamp", {"timestamp_ms"}, 0};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  Object timestamp_ms;
  if (arguments[0] != nullptr && arguments[0] != Py_None) {
    timestamp_ms = Object(to_int(arguments[0], parameters.function, "timestamp_ms"));
    if (!timestamp_ms) return nullptr;
  }
  return guarded(generation_guard(), [&] { return generate(timestamp_ms.get()); });
}

// Binds (weight_param) or (weight_param, position), converting each to an int.
template <std::size_t N>
bool int_arguments(const Parameters<N>& parameters, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, std::array<Object, N>& out) {
  std::array<PyObject*, N> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = Object(to_int(arguments[i], parameters.function, parameters.names[i]));
    if (!out[i]) return false;
  }
  return true;
}

PyObject* parse_weight_parameter(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  static const Parameters<1> parameters{"parse_weight_parameter", {"weight_param"}};
  std::array<Object, 1> arguments;
  if (!int_arguments(parameters, args, nargs, kwnames, arguments)) return nullptr;
  return capture([&] {
    const std::string weight_str = int_text(arguments[0].get());
    const auto parts = vyr::weight::split(weight_str);
    if (!parts) raise(g_weight_generation_error, vyr::weight::kInvalidFormatMessage);
    // The random part is converted first, as the text orders it.
    Object random_num = call_safe_int(g_safe_int, parts->random_text);
    Object timestamp_ms = call_safe_int(g_safe_int, parts->timestamp_text);
    Object total_length = check(PyLong_FromSize_t(parts->total_length));
    Object parsed = check(PyDict_New());
    if (PyDict_SetItem(parsed.get(), g_timestamp_key, timestamp_ms.get()) < 0 ||
        PyDict_SetItem(parsed.get(), g_random_key, random_num.get()) < 0 ||
        PyDict_SetItem(parsed.get(), g_length_key, total_length.get()) < 0) {
      throw PythonError{};
    }
    return parsed;
  });
}

PyObject* validate_weight_parameter(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static const Parameters<1> parameters{"validate_weight_parameter", {"weight_param"}};
  std::array<Object, 1> arguments;
  if (!int_arguments(parameters, args, nargs, kwnames, arguments)) return nullptr;
  return capture([&] {
    std::string weight_str;
    try {
      weight_str = int_text(arguments[0].get());
    } catch (const PythonError&) {
      // The interpreter declines to write ints of thousands of digits: far beyond 20, so False.
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw;
      PyErr_Clear();
      return Py_NewRef(Py_False);
    }
    return PyBool_FromLong(vyr::weight::is_plausible(weight_str));
  });
}

PyObject* weight_digit(const Parameters<2>& parameters, vyr::weight::CountFrom from,
                       PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::array<Object, 2> arguments;
  if (!int_arguments(parameters, args, nargs, kwnames, arguments)) return nullptr;
  return capture([&] {
    const std::string weight_str = int_text(arguments[0].get());
    const std::string position_text = int_text(arguments[1].get());
    const auto index = vyr::weight::digit_index(weight_str, position_text, from);
    if (!index) raise(g_weight_generation_error, vyr::weight::position_message(position_text));
    return call_safe_int(g_safe_int, std::string_view(weight_str).substr(*index, 1));
  });
}

PyObject* get_weight_digit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<2> parameters{"get_weight_digit", {"weight_param", "position"}};
  return weight_digit(parameters, vyr::weight::CountFrom::start, args, nargs, kwnames);
}

PyObject* get_weight_digit_from_end(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static const Parameters<2> parameters{"get_weight_digit_from_end", {"weight_param", "position"}};
  return weight_digit(parameters, vyr::weight::CountFrom::end, args, nargs, kwnames);
}

PyMethodDef g_methods[] = {
    function_entry(
        "generate_weight_parameter", generate_weight_parameter,
        "generate_weight_parameter($module)\n--\n\n"
        "生成权重参数\n\n"
        "功能: 以当前毫秒时间戳(int(time.time() * 1000))后接100-999的随机数"
        "(random.randint)组成权重参数, 经safe_int转换为整数。\n"
        "入参: 无。\n"
        "出参: int 权重参数(当前时钟下为16位)。\n"
        "异常: WeightGenerationError 生成失败时抛出, 消息为\"权重参数生成失败: \"加原因。"),
    function_entry("generate_weight_parameter_with_timestamp",
                   generate_weight_parameter_with_timestamp,
                   "generate_weight_parameter_with_timestamp($module, timestamp_ms=None)\n--\n\n"
                   "以指定时间戳生成权重参数\n\n"
                   "功能: 以给定的毫秒时间戳(为None时取当前时间)后接100-999的随机数组成权重参数;"
                   "时间戳不做范围与长度检查。\n"
                   "入参: timestamp_ms (Optional[int]) 毫秒时间戳, 默认None。\n"
                   "出参: int 权重参数。\n"
                   "异常: WeightGenerationError 生成失败时抛出; TypeError 参数类型错误。"),
    function_entry(
        "parse_weight_parameter", parse_weight_parameter,
        "parse_weight_parameter($module, weight_param)\n--\n\n"
        "解析权重参数\n\n"
        "功能: 将权重参数的十进制文本拆分为时间戳部分(除末三位外的全部字符)与随机数"
        "部分(末三位), 各经safe_int转换。\n"
        "入参: weight_param (int) 权重参数。\n"
        "出参: dict {\"timestamp_ms\": int, \"random_num\": int, \"total_length\": int}。\n"
        "异常: WeightGenerationError 文本不足4位时抛出(\"权重参数格式无效\"); "
        "safe_int的异常原样抛出; TypeError 参数类型错误。"),
    function_entry("validate_weight_parameter", validate_weight_parameter,
                   "validate_weight_parameter($module, weight_param)\n--\n\n"
                   "验证权重参数\n\n"
                   "功能: 判断整数是否形如权重参数: 大于0且十进制文本为16至20位。\n"
                   "入参: weight_param (int) 待验证的权重参数。\n"
                   "出参: bool 形如权重参数时为True, 否则为False。\n"
                   "异常: 对整数参数不抛出异常; TypeError 参数类型错误。"),
    function_entry(
        "get_weight_digit", get_weight_digit,
        "get_weight_digit($module, weight_param, position)\n--\n\n"
        "获取权重参数指定位置的数字\n\n"
        "功能: 从左起(从1开始)读取权重参数十进制文本中第position个字符, 经safe_int转换。\n"
        "入参: weight_param (int) 权重参数; position (int) 从左数的位置, 从1开始。\n"
        "出参: int 该位置的数字。\n"
        "异常: WeightGenerationError 位置超出范围时抛出(\"位置N超出权重参数长度范围\"); "
        "safe_int的异常原样抛出; TypeError 参数类型错误。"),
    function_entry("get_weight_digit_from_end", get_weight_digit_from_end,
                   "get_weight_digit_from_end($module, weight_param, position)\n--\n\n"
                   "从末尾获取权重参数指定位置的数字\n\n"
                   "功能: 从右起(1为最后一位)读取权重参数十进制文本中第position个字符, 经safe_int"
                   "转换。\n"
                   "入参: weight_param (int) 权重参数; position (int) 从右数的位置, 从1开始。\n"
                   "出参: int 该位置的数字。\n"
                   "异常: WeightGenerationError 位置超出范围时抛出(\"位置N超出权重参数长度范围\"); "
                   "safe_int的异常原样抛出; TypeError 参数类型错误。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.tally_mint",
    "权重参数生成模块\n\n"
    "功能: 以毫秒时间戳与三位随机数生成用户权重参数, 并提供解析、验证与按位读取。\n"
    "入参: 无(模块)。\n"
    "出参: WeightGenerationError 与 generate_weight_parameter、"
    "generate_weight_parameter_with_timestamp、parse_weight_parameter、"
    "validate_weight_parameter、get_weight_digit、get_weight_digit_from_end。\n"
    "异常: WeightGenerationError 权重参数生成或解析失败。",
    g_methods);

PyObject* new_text(const char* ascii) { return PyUnicode_InternFromString(ascii); }

}  // namespace

PyMODINIT_FUNC PyInit_tally_mint() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  PyObject* const m = module.get();
  if (!import_module_into(m, "time") || !import_module_into(m, "random") ||
      !import_into(m, "typing", "Optional") ||
      !import_into(m, "vyr.domain.crypto_layer.utils", "safe_int") ||
      !g_safe_int.bind(m, "safe_int") || !g_time.bind(m, "time") || !g_random.bind(m, "random")) {
    return nullptr;
  }
  g_weight_generation_error = new_error_class(m, "WeightGenerationError", "权重参数生成异常");
  g_time_name = new_text("time");
  g_randint_name = new_text("randint");
  g_milliseconds_per_second = PyLong_FromLongLong(vyr::weight::kMillisecondsPerSecond);
  g_random_min = PyLong_FromLongLong(vyr::weight::kRandomMin);
  g_random_max = PyLong_FromLongLong(vyr::weight::kRandomMax);
  g_timestamp_key = new_text("timestamp_ms");
  g_random_key = new_text("random_num");
  g_length_key = new_text("total_length");
  for (PyObject* made :
       {g_weight_generation_error, g_time_name, g_randint_name, g_milliseconds_per_second,
        g_random_min, g_random_max, g_timestamp_key, g_random_key, g_length_key}) {
    if (made == nullptr) return nullptr;
  }
  return module.release();
}
