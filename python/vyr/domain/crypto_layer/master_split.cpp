// vyr.domain.crypto_layer.master_split: a root key split into personal key and weight parameter.
#include "_binding/legacy.h"
#include "vyr/root_key.h"

namespace {

using namespace vyr::legacy_binding;

// Module-wide logger, initialised in PyInit_master_split once the module exists; parse writes one
// debug line when the weight part is missing and one when it is not numeric.
ModuleLogger g_logger;
ModuleName g_safe_int;              // the weight text goes through the module's current safe_int
ModuleName g_default_weight_param;  // the fallback value follows the module's constant
// is_original lets parsed_item take the native path while the module still holds its own
// parse_root_key; any reassigned callable is called instead.
ModuleName g_parse_root_key;        // the accessors call the module's current parse_root_key

// Builds the (personal_key, weight_param) 2-tuple; PyTuple_Pack takes its own references, so
// callers keep ownership of the objects they pass in.
Object pair(PyObject* personal_key, PyObject* weight_param) {
  return check(PyTuple_Pack(2, personal_key, weight_param));
}

// parse_root_key on a root key already checked to be a str.
Object parse(PyObject* root_key) {
  // An empty key skips splitting and logging: the argument object itself becomes the personal key,
  // paired with the current DEFAULT_WEIGHT_PARAM, so "" gives ("", DEFAULT_WEIGHT_PARAM).
  if (PyUnicode_GET_LENGTH(root_key) == 0) {
    return pair(root_key, g_default_weight_param.lookup().get());
  }
  // A non-empty key is split natively on its UTF-8 form; the split parts are turned into Python
  // objects before text goes out of scope at return.
  const Utf8 text(root_key);
  const vyr::root_key::Parts parts = vyr::root_key::split(text.view());
  // With no weight part, the whole original root_key object, not the split personal part, is
  // returned with the default weight, so "abc" gives ("abc", DEFAULT_WEIGHT_PARAM) plus a debug
  // line.
  if (!parts.weight_text) {
    g_logger.debug(vyr::root_key::kMissingWeightMessage);
    return pair(root_key, g_default_weight_param.lookup().get());
  }
  // The personal key is built before safe_int runs, so the success path and the ValueError
  // fallback pair the same object.
  const Object personal_key = to_str(parts.personal_key);
  Object weight_param;
  // Whatever the current safe_int returns becomes the second element unchanged; only a raised
  // error changes the outcome.
  try {
    weight_param = call_safe_int(g_safe_int, *parts.weight_text);
  } catch (const PythonError&) {
    // As `except ValueError:` does: subclasses fall back too, everything else passes.
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw;
    // The matched ValueError is cleared before logging and the fallback lookup, so the tuple is
    // returned without a pending exception.
    PyErr_Clear();
    g_logger.debug(vyr::root_key::kNonNumericWeightMessage);
    weight_param = g_default_weight_param.lookup();
  }
  return pair(personal_key.get(), weight_param.get());
}

// parse_root_key(root_key)[index] through the module's current parse_root_key.
Object parsed_item(PyObject* root_key, Py_ssize_t index) {
  // If the module's parse_root_key was reassigned, the replacement is called and its result
  // indexed with Python subscription, so index 0 gives the personal key and 1 the weight from
  // whatever it returns.
  Object current = g_parse_root_key.lookup();
  if (g_parse_root_key.is_original(current.get())) {
    Object parsed = parse(root_key);
    // The item is taken while parsed still holds the tuple; index is 0 or 1, which the native
    // 2-tuple always has.
    return Object::borrow(PyTuple_GET_ITEM(parsed.get(), index));
  }
  Object parsed = call(current.get(), {root_key});
  // PyObject_GetItem needs an object key, so the index is boxed as a Python int; any subscriptable
  // result, including a mapping with keys 0 and 1, can answer.
  Object index_object = check(PyLong_FromSsize_t(index));
  return check(PyObject_GetItem(parsed.get(), index_object.get()));
}

// Binds the one `root_key` argument of `function`, which must be exactly a str.
PyObject* root_key_argument(const Parameters<1>& parameters, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames) {
  // On a binding or type failure the Python exception is already set, so callers only check for
  // nullptr; the returned pointer is the caller's borrowed argument, valid for the call.
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], parameters.function, "root_key")) {
    return nullptr;
  }
  return arguments[0];
}

// Always parses natively, even if the module's name is reassigned; only the two accessors below go
// through the current parse_root_key.
PyObject* parse_root_key(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Static, so the parameter description is built on the first call and reused afterwards.
  static const Parameters<1> parameters{"parse_root_key", {"root_key"}};
  PyObject* root_key = root_key_argument(parameters, args, nargs, kwnames);
  if (root_key == nullptr) return nullptr;
  return capture([&] { return parse(root_key); });
}

// Returns item 0 of whatever the module's current parse_root_key produces for the same argument.
PyObject* get_personal_key(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"get_personal_key", {"root_key"}};
  PyObject* root_key = root_key_argument(parameters, args, nargs, kwnames);
  if (root_key == nullptr) return nullptr;
  return capture([&] { return parsed_item(root_key, 0); });
}

// Same route as get_personal_key, returning item 1, the weight parameter.
PyObject* get_weight_param(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{"get_weight_param", {"root_key"}};
  PyObject* root_key = root_key_argument(parameters, args, nargs, kwnames);
  if (root_key == nullptr) return nullptr;
  return capture([&] { return parsed_item(root_key, 1); });
}

// The table ends with the all-null entry CPython uses to find its end.
PyMethodDef g_methods[] = {
    function_entry(
        "parse_root_key", parse_root_key,
        "parse_root_key($module, root_key)\n--\n\n"
        "解析根密钥\n\n"
        "功能: 在第一个下划线处将根密钥拆分为个人密钥与权重参数; 权重部分经safe_int转换。"
        "空文本返回(\"\", 1000)且不记录日志; 无下划线或权重部分非数字时使用默认权重"
        "参数1000并记录debug日志。\n"
        "入参: root_key (str) 根密钥文本, 格式为 个人密钥_权重参数。\n"
        "出参: Tuple[str, int] (个人密钥, 权重参数)。\n"
        "异常: TypeError 参数类型错误; safe_int抛出的ValueError以外的异常原样抛出。"),
    function_entry("get_personal_key", get_personal_key,
                   "get_personal_key($module, root_key)\n--\n\n"
                   "获取个人密钥\n\n"
                   "功能: 调用模块的parse_root_key解析根密钥, 返回其中的个人密钥。\n"
                   "入参: root_key (str) 根密钥文本。\n"
                   "出参: str 个人密钥。\n"
                   "异常: TypeError 参数类型错误; 其余同parse_root_key。"),
    function_entry("get_weight_param", get_weight_param,
                   "get_weight_param($module, root_key)\n--\n\n"
                   "获取权重参数\n\n"
                   "功能: 调用模块的parse_root_key解析根密钥, 返回其中的权重参数。\n"
                   "入参: root_key (str) 根密钥文本。\n"
                   "出参: int 权重参数(缺失或非数字时为默认值1000)。\n"
                   "异常: TypeError 参数类型错误; 其余同parse_root_key。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.master_split",
    "根密钥解析模块\n\n"
    "功能: 将根密钥(个人密钥_权重参数)拆分为个人密钥与权重参数, 缺失或无法识别的权重参数"
    "以默认值1000代替并记录debug日志。\n"
    "入参: 无(模块)。\n"
    "出参: DEFAULT_WEIGHT_PARAM、logger 与 parse_root_key、get_personal_key、get_weight_param。\n"
    "异常: 不定义模块异常; 参数类型错误时抛出TypeError。",
    g_methods);

}  // namespace

PyMODINIT_FUNC PyInit_master_split() {
  // Object owns the new module, so each early nullptr return below drops it; release() hands the
  // reference to the interpreter only after every step succeeded.
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  PyObject* const m = module.get();
  // The || chain stops at the first failing step. DEFAULT_WEIGHT_PARAM and safe_int are placed in
  // the module before the names are bound to them, and parse_root_key already exists from the
  // method table.
  if (!import_module_into(m, "logging") || !import_into(m, "typing", "Tuple") ||
      !import_into(m, "vyr.domain.crypto_layer.utils", "safe_int") ||
      PyModule_AddIntConstant(m, "DEFAULT_WEIGHT_PARAM", vyr::root_key::kDefaultWeightParam) < 0 ||
      !g_logger.init(m) || !g_safe_int.bind(m, "safe_int") ||
      !g_default_weight_param.bind(m, "DEFAULT_WEIGHT_PARAM") ||
      !g_parse_root_key.bind(m, "parse_root_key")) {
    return nullptr;
  }
  return module.release();
}
