// vyr.domain.crypto_layer.tally_mint: weight parameters generated, parsed, validated and read.
#include "_binding/binding.h"
#include "vyr/weight.h"

namespace {

using namespace vyr::binding;
namespace weight = vyr::weight;

// Holds the references the functions share: the error class made in exec and late names read at
// each call, so that a module global replaced after import is the one used.
struct State {
  // Set by exec through add_error_class; used as the generation guard's class and raised directly
  // by parse and digit when a text has the wrong shape.
  PyObject* weight_generation_error;  // WeightGenerationError
  // The module global safe_int, which exec imports from vyr.domain.crypto_layer.utils; every int
  // these functions return is made by passing a decimal text through it.
  LateName safe_int;
  // The modules `time` and `random` as the module's own names, their functions read from them at
  // each call: replacing either name, or `time.time`, `random.randint` and `random.seed`, takes
  // effect as it would for Python code.
  LateName time;
  LateName random;

  // Passes each held reference to the visitor, the late names through their own references, so the
  // held objects are all reported together.
  template <class Visit>
  void references(Visit&& visit) {
    visit(weight_generation_error);
    safe_int.references(visit);
    time.references(visit);
    random.references(visit);
  }
};

// Every failure of a generator is wrapped, the module's own class too.
Guard generation_guard(const State& state) {
  // Only the two generators run under this guard; parse, validate and the digit readers let their
  // failures, safe_int's included, leave unwrapped.
  return Guard{.error_class = state.weight_generation_error,
               .prefix = weight::kGenerationFailedPrefix};
}

// int(time.time() * 1000)
Object current_timestamp_ms(const State& state) {
  // Looked up now, not at import, so a replaced `time` global or `time.time` is the one called.
  const Object time_module = state.time.lookup();
  const Object seconds = check(PyObject_CallMethod(time_module.get(), "time", nullptr));
  // The product is Python's own multiplication: a float from time.time() gives a float, and int()
  // then truncates toward zero, for example 12.3456 seconds gives 12345.6 and then 12345.
  const Object per_second = check(PyLong_FromLongLong(weight::kMillisecondsPerSecond));
  const Object milliseconds = check(PyNumber_Multiply(seconds.get(), per_second.get()));
  return check(PyNumber_Long(milliseconds.get()));
}

// safe_int(str(timestamp_ms) + str(random.randint(100, 999))), timestamp_ms null for the current
// time.
Object generate(const State& state, PyObject* timestamp_ms) {
  // Holds the new reference to the current time so that the borrowed pointer in timestamp_ms stays
  // alive until the return.
  Object current;
  if (timestamp_ms == nullptr) {
    current = current_timestamp_ms(state);
    timestamp_ms = current.get();
  }
  const Object random_module = state.random.lookup();
  // The bounds are passed as long long to match the "LL" format; randint is read from the current
  // `random` global at each call.
  const Object random_num = check(PyObject_CallMethod(random_module.get(), "randint", "LL",
                                                      static_cast<long long>(weight::kRandomMin),
                                                      static_cast<long long>(weight::kRandomMax)));
  // str() of the timestamp as given, so any int the caller supplied is used at whatever length it
  // has.
  const Object timestamp_text = check(PyObject_Str(timestamp_ms));
  const Object random_text = check(PyObject_Str(random_num.get()));
  const Utf8 timestamp_utf8(timestamp_text.get());
  const Utf8 random_utf8(random_text.get());
  // With timestamp 12345 and random number 678 the composed text is "12345678", which safe_int
  // turns back into an int.
  return call_safe_int(state.safe_int, weight::compose(timestamp_utf8.view(), random_utf8.view()));
}

Object parse(const State& state, PyObject* weight_param) {
  // The decimal text of the int; split cuts off the last three characters as the random part and
  // keeps the rest as the timestamp, refusing a text too short for both.
  const std::string weight_str = int_text(weight_param);
  const auto parts = weight::split(weight_str);
  if (!parts) raise(state.weight_generation_error, weight::kInvalidFormatMessage);
  // The random part is converted first, as the rule orders it.
  const Object random_num = call_safe_int(state.safe_int, parts->random_text);
  const Object timestamp_ms = call_safe_int(state.safe_int, parts->timestamp_text);
  // The "O" format adds its own references, so the two Objects still release theirs; "n" reads the
  // length as Py_ssize_t.
  return check(Py_BuildValue("{s:O,s:O,s:n}", "timestamp_ms", timestamp_ms.get(), "random_num",
                             random_num.get(), "total_length",
                             static_cast<Py_ssize_t>(parts->total_length)));
}

// `weight_param > 0 and 16 <= len(str(weight_param)) <= 20`: the text is the interpreter's str(),
// which refuses an int past the program's digit limit (sys.set_int_max_str_digits) with its own
// ValueError, as the rule's str() would.
Object is_valid(PyObject* weight_param) {
  // Overflow tells the sign of an int past long long: +1 goes on to the length check, -1 is
  // refused at once.
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(weight_param, &overflow);
  // -1 is also a valid value, so only a set error marks a failed conversion.
  if (value == -1 && overflow == 0 && PyErr_Occurred()) throw PythonError{};
  if (overflow < 0 || (overflow == 0 && value <= 0)) return Object::borrow(Py_False);
  // Reached only for positive values; the text's length alone then decides the result.
  const DecimalText weight_str(weight_param);
  return Object::borrow(weight::is_plausible(weight_str.view()) ? Py_True : Py_False);
}

// Both ints are read as decimal text; digit_index turns the 1-based position into an index counted
// from the given end, or refuses it, the message quoting the position's text.
Object digit(const State& state, PyObject* weight_param, PyObject* position,
             weight::CountFrom from) {
  const std::string weight_str = int_text(weight_param);
  const std::string position_text = int_text(position);
  const auto index = weight::digit_index(weight_str, position_text, from);
  if (!index) raise(state.weight_generation_error, weight::position_message(position_text));
  // Exactly one character, the digit at the index, goes through safe_int.
  return call_safe_int(state.safe_int, std::string_view(weight_str).substr(*index, 1));
}

Signature<0> kGenerateWeightParameter{"generate_weight_parameter", {}};
// timestamp_ms: None, or a number converted inside the function (None is no number).
Signature<1> kGenerateWeightParameterWithTimestamp{
    "generate_weight_parameter_with_timestamp", {{{"timestamp_ms", Rule::object, "None"}}}, 0};
Signature<1> kParseWeightParameter{"parse_weight_parameter", {{{"weight_param", Rule::integer}}}};
Signature<1> kValidateWeightParameter{"validate_weight_parameter",
                                      {{{"weight_param", Rule::integer}}}};
Signature<2> kGetWeightDigit{"get_weight_digit",
                             {{{"weight_param", Rule::integer}, {"position", Rule::integer}}}};
Signature<2> kGetWeightDigitFromEnd{
    "get_weight_digit_from_end", {{{"weight_param", Rule::integer}, {"position", Rule::integer}}}};

// Each entry returns null when the signature refuses the call; otherwise the body runs inside
// capture.
PyObject* generate_weight_parameter(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  Arguments<0> in;
  if (!kGenerateWeightParameter.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture(
      [&] { return guarded(generation_guard(state), [&] { return generate(state, nullptr); }); });
}

PyObject* generate_weight_parameter_with_timestamp(PyObject* module, PyObject* const* args,
                                                   Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<1> in;
  if (!kGenerateWeightParameterWithTimestamp.parse(args, nargs, kwnames, in)) return nullptr;
  Object timestamp_ms;
  // The conversion runs before the guard, so its TypeError reaches the caller as it is, not as a
  // WeightGenerationError; None or an absent argument leaves the pointer null, which means the
  // current time.
  if (in[0] != nullptr && in[0] != Py_None) {
    timestamp_ms =
        Object(to_int(in[0], kGenerateWeightParameterWithTimestamp.function, "timestamp_ms"));
    if (!timestamp_ms) return nullptr;
  }
  const State& state = state_of<State>(module);
  return capture([&] {
    return guarded(generation_guard(state), [&] { return generate(state, timestamp_ms.get()); });
  });
}

PyObject* parse_weight_parameter(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  Arguments<1> in;
  if (!kParseWeightParameter.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return parse(state_of<State>(module), in[0]); });
}

// Uses no module state: validation raises nothing of its own.
PyObject* validate_weight_parameter(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  Arguments<1> in;
  if (!kValidateWeightParameter.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return is_valid(in[0]); });
}

PyObject* get_weight_digit(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<2> in;
  if (!kGetWeightDigit.parse(args, nargs, kwnames, in)) return nullptr;
  return capture(
      [&] { return digit(state_of<State>(module), in[0], in[1], weight::CountFrom::start); });
}

PyObject* get_weight_digit_from_end(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  Arguments<2> in;
  if (!kGetWeightDigitFromEnd.parse(args, nargs, kwnames, in)) return nullptr;
  return capture(
      [&] { return digit(state_of<State>(module), in[0], in[1], weight::CountFrom::end); });
}

// Registers the six functions with their signatures and docstrings, in the order they are listed
// in the module's docstring.
void describe(MethodTable& table) {
  table
      .function(kGenerateWeightParameter, generate_weight_parameter,
                "生成权重参数\n\n"
                "功能: 以当前毫秒时间戳(int(time.time() * 1000))后接100-999的随机数"
                "(random.randint)组成权重参数, 经safe_int转换为整数。\n"
                "入参: 无。\n"
                "出参: int 权重参数(当前时钟下为16位)。\n"
                "异常: WeightGenerationError 生成失败时抛出, 消息为\"权重参数生成失败: \"加原因。")
      .function(kGenerateWeightParameterWithTimestamp, generate_weight_parameter_with_timestamp,
                "以指定时间戳生成权重参数\n\n"
                "功能: 以给定的毫秒时间戳(为None时取当前时间)后接100-999的随机数组成权重参数;"
                "时间戳不做范围与长度检查。\n"
                "入参: timestamp_ms (Optional[int]) 毫秒时间戳, 默认None。\n"
                "出参: int 权重参数。\n"
                "异常: WeightGenerationError 生成失败时抛出; TypeError 参数类型错误。")
      .function(kParseWeightParameter, parse_weight_parameter,
                "解析权重参数\n\n"
                "功能: 将权重参数的十进制文本拆分为时间戳部分(除末三位外的全部字符)与随机数"
                "部分(末三位), 各经safe_int转换。\n"
                "入参: weight_param (int) 权重参数。\n"
                "出参: dict {\"timestamp_ms\": int, \"random_num\": int, \"total_length\": int}。\n"
                "异常: WeightGenerationError 文本不足4位时抛出(\"权重参数格式无效\"); "
                "safe_int的异常原样抛出; TypeError 参数类型错误。")
      .function(kValidateWeightParameter, validate_weight_parameter,
                "验证权重参数\n\n"
                "功能: 判断整数是否形如权重参数: 大于0且十进制文本为16至20位。\n"
                "入参: weight_param (int) 待验证的权重参数。\n"
                "出参: bool 形如权重参数时为True, 否则为False。\n"
                "异常: 对整数参数不抛出异常; TypeError 参数类型错误。")
      .function(kGetWeightDigit, get_weight_digit,
                "获取权重参数指定位置的数字\n\n"
                "功能: 从左起(从1开始)读取权重参数十进制文本中第position个字符, 经safe_int转换。\n"
                "入参: weight_param (int) 权重参数; position (int) 从左数的位置, 从1开始。\n"
                "出参: int 该位置的数字。\n"
                "异常: WeightGenerationError 位置超出范围时抛出(\"位置N超出权重参数长度范围\"); "
                "safe_int的异常原样抛出; TypeError 参数类型错误。")
      .function(kGetWeightDigitFromEnd, get_weight_digit_from_end,
                "从末尾获取权重参数指定位置的数字\n\n"
                "功能: 从右起(1为最后一位)读取权重参数十进制文本中第position个字符, 经safe_int"
                "转换。\n"
                "入参: weight_param (int) 权重参数; position (int) 从右数的位置, 从1开始。\n"
                "出参: int 该位置的数字。\n"
                "异常: WeightGenerationError 位置超出范围时抛出(\"位置N超出权重参数长度范围\"); "
                "safe_int的异常原样抛出; TypeError 参数类型错误。");
}

// Puts time, random, Optional and safe_int into the module namespace, where the late names are
// then bound and read again at each call.
void exec(PyObject* module, State& state) {
  add_import(module, "time");
  add_import(module, "random");
  add_import_from(module, "typing", "Optional");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");
  state.safe_int.bind_global(module, "safe_int");
  state.time.bind_global(module, "time");
  state.random.bind_global(module, "random");
  state.weight_generation_error =
      add_error_class(module, "WeightGenerationError", "权重参数生成异常");
}

// Ties State, exec and describe to the module name and its docstring.
ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.tally_mint",
    "权重参数生成模块\n\n"
    "功能: 以毫秒时间戳与三位随机数生成用户权重参数, 并提供解析、验证与按位读取。\n"
    "入参: 无(模块)。\n"
    "出参: WeightGenerationError 与 generate_weight_parameter、"
    "generate_weight_parameter_with_timestamp、parse_weight_parameter、"
    "validate_weight_parameter、get_weight_digit、get_weight_digit_from_end。\n"
    "异常: WeightGenerationError 权重参数生成或解析失败。");

}  // namespace

// The init function the interpreter calls when it imports the module tally_mint.
PyMODINIT_FUNC PyInit_tally_mint() { return g_module.init(); }
