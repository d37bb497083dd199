// vyr.domain.crypto_layer.master_split: a root key split into personal key and weight parameter.
#include "_binding/binding.h"
#include "vyr/root_key.h"

namespace {

using namespace vyr::binding;

struct State {
  ModuleLogger logger;
  LateName safe_int;              // the weight text goes through the module's current safe_int
  LateName default_weight_param;  // the fallback value follows the module's constant
  LateName parse_root_key;        // the accessors call the module's current parse_root_key

  template <class Visit>
  void references(Visit&& visit) {
    logger.references(visit);
    safe_int.references(visit);
    default_weight_param.references(visit);
    parse_root_key.references(visit);
  }
};

Object pair(PyObject* personal_key, const Object& weight_param) {
  return check(PyTuple_Pack(2, personal_key, weight_param.get()));
}

// parse_root_key on a root key already checked to be a str.
Object parse(const State& state, PyObject* root_key) {
  if (PyUnicode_GET_LENGTH(root_key) == 0) {
    return pair(root_key, state.default_weight_param.lookup());
  }
  const Utf8 text(root_key);
  const vyr::root_key::Parts parts = vyr::root_key::split(text.view());
  if (!parts.weight_text) {
    state.logger.debug(vyr::root_key::kMissingWeightMessage);
    return pair(root_key, state.default_weight_param.lookup());
  }
  const Object personal_key = to_str(parts.personal_key);
  Object weight_param;
  try {
    weight_param = call_safe_int(state.safe_int, *parts.weight_text);
  } catch (const PythonError&) {
    // As `except ValueError:` does: subclasses fall back too, everything else passes.
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw;
    PyErr_Clear();
    state.logger.debug(vyr::root_key::kNonNumericWeightMessage);
    weight_param = state.default_weight_param.lookup();
  }
  return pair(personal_key.get(), weight_param);
}

// parse_root_key(root_key)[index] through the module's current parse_root_key.
Object parsed_item(const State& state, PyObject* root_key, Py_ssize_t index) {
  return call_late(
      state.parse_root_key,
      [&] {
        const Object parsed = parse(state, root_key);
        return Object::borrow(PyTuple_GET_ITEM(parsed.get(), index));
      },
      [&](PyObject* replaced) {
        const Object parsed = call(replaced, {root_key});
        const Object index_object = check(PyLong_FromSsize_t(index));
        return check(PyObject_GetItem(parsed.get(), index_object.get()));
      });
}

Signature<1> kParseRootKey{"parse_root_key", {{{"root_key", Rule::str}}}};
Signature<1> kGetPersonalKey{"get_personal_key", {{{"root_key", Rule::str}}}};
Signature<1> kGetWeightParam{"get_weight_param", {{{"root_key", Rule::str}}}};

PyObject* parse_root_key(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  Arguments<1> in;
  if (!kParseRootKey.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return parse(state_of<State>(module), in[0]); });
}

PyObject* get_personal_key(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<1> in;
  if (!kGetPersonalKey.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return parsed_item(state_of<State>(module), in[0], 0); });
}

PyObject* get_weight_param(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<1> in;
  if (!kGetWeightParam.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return parsed_item(state_of<State>(module), in[0], 1); });
}

void describe(MethodTable& table) {
  table
      .function(kParseRootKey, parse_root_key,
                "解析根密钥\n\n"
                "功能: 在第一个下划线处将根密钥拆分为个人密钥与权重参数; 权重部分经safe_int转换。"
                "空文本返回(\"\", 1000)且不记录日志; 无下划线或权重部分非数字时使用默认权重"
                "参数1000并记录debug日志。\n"
                "入参: root_key (str) 根密钥文本, 格式为 个人密钥_权重参数。\n"
                "出参: Tuple[str, int] (个人密钥, 权重参数)。\n"
                "异常: TypeError 参数类型错误; safe_int抛出的ValueError以外的异常原样抛出。")
      .function(kGetPersonalKey, get_personal_key,
                "获取个人密钥\n\n"
                "功能: 调用模块的parse_root_key解析根密钥, 返回其中的个人密钥。\n"
                "入参: root_key (str) 根密钥文本。\n"
                "出参: str 个人密钥。\n"
                "异常: TypeError 参数类型错误; 其余同parse_root_key。")
      .function(kGetWeightParam, get_weight_param,
                "获取权重参数\n\n"
                "功能: 调用模块的parse_root_key解析根密钥, 返回其中的权重参数。\n"
                "入参: root_key (str) 根密钥文本。\n"
                "出参: int 权重参数(缺失或非数字时为默认值1000)。\n"
                "异常: TypeError 参数类型错误; 其余同parse_root_key。");
}

void exec(PyObject* module, State& state) {
  add_import(module, "logging");
  add_import_from(module, "typing", "Tuple");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");
  if (PyModule_AddIntConstant(module, "DEFAULT_WEIGHT_PARAM", vyr::root_key::kDefaultWeightParam) <
      0) {
    throw PythonError{};
  }
  state.logger.init(module);
  state.safe_int.bind_global(module, "safe_int");
  state.default_weight_param.bind_global(module, "DEFAULT_WEIGHT_PARAM");
  state.parse_root_key.bind_global(module, "parse_root_key");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.master_split",
    "根密钥解析模块\n\n"
    "功能: 将根密钥(个人密钥_权重参数)拆分为个人密钥与权重参数, 缺失或无法识别的权重参数"
    "以默认值1000代替并记录debug日志。\n"
    "入参: 无(模块)。\n"
    "出参: DEFAULT_WEIGHT_PARAM、logger 与 parse_root_key、get_personal_key、get_weight_param。\n"
    "异常: 不定义模块异常; 参数类型错误时抛出TypeError。");

}  // namespace

PyMODINIT_FUNC PyInit_master_split() { return g_module.init(); }
