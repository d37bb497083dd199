// vyr.domain.crypto_layer.record_capsule: the light storage record, its dict and JSON forms and
// its builder.
//
// Both classes behave as plain Python classes: instances carry a __dict__ holding the public
// attributes, every method reads them at call time and calls the record's other methods through
// normal lookup, so callers may reassign attributes and subclasses may override methods.
// clang-format off
// Python.h (through the shared binding header) must come before structmember.h.
#include "_binding/binding.h"
#include <structmember.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vyr/json_text.h"
#include "vyr/record_rules.h"

namespace {

using namespace vyr::binding;

// The seven attributes, in the order of the dict form.
enum Field : std::size_t {
  kInfoType,
  kInfoOwner,
  kInfoPlaintext,
  kExtractAccount,
  kExtractPassword,
  kHardwareHash,
  kKeyVersion,
  kFieldCount,
};
constexpr std::array<const char*, kFieldCount> kFieldNames = {
    "info_type",        "info_owner",    "info_plaintext", "extract_account",
    "extract_password", "hardware_hash", "key_version"};
constexpr std::size_t kTextFieldCount = kKeyVersion;

const char* const kInitName = "RecordCapsule.__init__";

// Interned names and constants, created once at load and kept for the life of the process.
std::array<PyObject*, kFieldCount> g_field_names{};
PyObject* g_field_kwnames = nullptr;  // the seven names as a keyword-name tuple
PyObject* g_ensure_ascii_kwnames = nullptr;
PyObject* g_name_data = nullptr;
PyObject* g_name_to_dict = nullptr;
PyObject* g_name_from_dict = nullptr;
PyObject* g_name_str = nullptr;
PyObject* g_name_match = nullptr;
PyObject* g_empty_text = nullptr;
PyObject* g_one = nullptr;
PyObject* g_record_type = nullptr;

ModuleName g_hex_pattern;     // validate matches through the module's current HEX_PATTERN
ModuleName g_record_capsule;  // build goes through the module's current RecordCapsule
ModuleName g_json_dumps;      // json.dumps and json.loads, looked up in the json module
ModuleName g_json_loads;

// ---------------------------------------------------------------------------------------------
// Instances with a __dict__ and weak references, as instances of a plain class have. The
// classes inherit object's __new__, as a plain class does, so that copy and every pickle protocol
// treat them alike.

struct Instance {
  PyObject ob_base;
  PyObject* dict;
  PyObject* weak_references;
};

int instance_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(reinterpret_cast<Instance*>(self)->dict);
  Py_VISIT(Py_TYPE(self));
  return 0;
}

int instance_clear(PyObject* self) {
  Py_CLEAR(reinterpret_cast<Instance*>(self)->dict);
  return 0;
}

void instance_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  if (reinterpret_cast<Instance*>(self)->weak_references != nullptr) {
    PyObject_ClearWeakRefs(self);
  }
  instance_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyMemberDef g_instance_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(Instance, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Instance, weak_references), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef g_instance_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Binds the (args, kwargs) of a tp_init call with the shared parser, so that construction and
// the __init__ method report argument errors alike.
template <std::size_t N>
bool parse_tuple_and_dict(const Parameters<N>& parameters, PyObject* args, PyObject* kwargs,
                          std::array<PyObject*, N>& out) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  PyObject* const* positional = PySequence_Fast_ITEMS(args);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  if (keywords == 0 || nargs > static_cast<Py_ssize_t>(N)) {
    return parameters.parse(positional, nargs, nullptr, out);
  }
  std::vector<PyObject*> vector;
  try {
    vector.reserve(static_cast<std::size_t>(nargs + keywords));
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return false;
  }
  vector.assign(positional, positional + nargs);
  Object kwnames(PyTuple_New(keywords));
  if (!kwnames) return false;
  Py_ssize_t position = 0;
  Py_ssize_t index = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    if (!PyUnicode_Check(key)) {
      PyErr_SetString(PyExc_TypeError, "keywords must be strings");
      return false;
    }
    PyTuple_SET_ITEM(kwnames.get(), index++, Py_NewRef(key));
    vector.push_back(value);  // within the reserved room; borrowed from kwargs, which outlives us
  }
  return parameters.parse(vector.data(), nargs, kwnames.get(), out);
}

// Reads one attribute the way `self.<name>` does.
Object attribute(PyObject* self, std::size_t field) {
  return check(PyObject_GetAttr(self, g_field_names[field]));
}

// A new dict of the attributes [first, last) in field order.
Object parts(PyObject* self, std::size_t first, std::size_t last) {
  Object dict = check(PyDict_New());
  for (std::size_t field = first; field < last; ++field) {
    Object value = attribute(self, field);
    if (PyDict_SetItem(dict.get(), g_field_names[field], value.get()) < 0) throw PythonError{};
  }
  return dict;
}

Object call_method(PyObject* name, PyObject* self) {
  return check(PyObject_VectorcallMethod(name, &self, 1, nullptr));
}

Object call_method(PyObject* name, PyObject* self, PyObject* argument) {
  PyObject* args[] = {self, argument};
  return check(PyObject_VectorcallMethod(name, args, 2, nullptr));
}

// ---------------------------------------------------------------------------------------------
// RecordCapsule

// Checks every argument before storing anything, then sets the attributes in field order.
bool record_initialise(PyObject* self, const std::array<PyObject*, kFieldCount>& arguments) {
  for (std::size_t field = 0; field < kTextFieldCount; ++field) {
    if (!expect_str(arguments[field], kInitName, kFieldNames[field])) return false;
  }
  Object key_version(arguments[kKeyVersion] == nullptr
                         ? Py_NewRef(g_one)
                         : to_int(arguments[kKeyVersion], kInitName, "key_version"));
  if (!key_version) return false;
  for (std::size_t field = 0; field < kTextFieldCount; ++field) {
    if (PyObject_SetAttr(self, g_field_names[field], arguments[field]) < 0) return false;
  }
  return PyObject_SetAttr(self, g_field_names[kKeyVersion], key_version.get()) == 0;
}

const Parameters<kFieldCount>& init_parameters() {
  static const Parameters<kFieldCount> parameters{kInitName, kFieldNames, kTextFieldCount};
  return parameters;
}

int record_tp_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<PyObject*, kFieldCount> arguments;
  if (!parse_tuple_and_dict(init_parameters(), args, kwargs, arguments)) return -1;
  return record_initialise(self, arguments) ? 0 : -1;
}

PyObject* record_to_dict(PyObject* self, PyObject*) {
  return capture([&] { return parts(self, 0, kFieldCount); });
}

PyObject* record_get_ciphertext_parts(PyObject* self, PyObject*) {
  return capture([&] { return parts(self, kExtractAccount, kKeyVersion); });
}

PyObject* record_get_plaintext_parts(PyObject* self, PyObject*) {
  return capture([&] { return parts(self, kInfoType, kExtractAccount); });
}

// cls(**{name: data.get(name, default) for each of the seven names})
Object construct_from_dict(PyObject* cls, PyObject* data) {
  std::array<Object, kFieldCount> values;
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    PyObject* value = PyDict_GetItemWithError(data, g_field_names[field]);
    if (value == nullptr) {
      if (PyErr_Occurred()) throw PythonError{};
      value = field == kKeyVersion ? g_one : g_empty_text;
    }
    // Owned, since a key's own __eq__ may change the dict during a later lookup.
    values[field] = Object::borrow(value);
  }
  std::array<PyObject*, kFieldCount> arguments;
  for (std::size_t field = 0; field < kFieldCount; ++field) arguments[field] = values[field].get();
  // While the record class still has its own construction, the call would only allocate and
  // run record_tp_init with these keywords: do that without building the keyword dict.
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  if (cls == g_record_type && Py_IS_TYPE(cls, &PyType_Type) &&
      type->tp_new == PyBaseObject_Type.tp_new && type->tp_init == record_tp_init) {
    Object self = check(type->tp_alloc(type, 0));
    if (!record_initialise(self.get(), arguments)) throw PythonError{};
    return self;
  }
  return check(PyObject_Vectorcall(cls, arguments.data(), 0, g_field_kwnames));
}

PyObject* record_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  static const Parameters<1> parameters{"RecordCapsule.from_dict", {"data"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_dict(arguments[0], "RecordCapsule.from_dict", "data")) {
    return nullptr;
  }
  return capture([&] { return construct_from_dict(cls, arguments[0]); });
}

// A str's code points as the core reads them, without copying.
vyr::json::Units units_of(PyObject* str) {
  return {PyUnicode_DATA(str), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)),
          static_cast<int>(PyUnicode_KIND(str))};
}

// The narrowest maximum that keeps a text written from these strings in canonical form: each
// str is stored in the narrowest layout for its own code points, and escapes add only ASCII.
Py_UCS4 max_char_of(PyObject* str) {
  return PyUnicode_IS_ASCII(str) ? 0x7F : PyUnicode_MAX_CHAR_VALUE(str);
}

// The dict form as JSON text: natively while json.dumps is the library's own function and the
// dict holds only exact str keys and exact str or int values (the only shapes the record itself
// produces); anything else goes to json.dumps, which then decides the text or the error.
Object json_text(PyObject* dict) {
  Object dumps = g_json_dumps.lookup();
  if (g_json_dumps.is_original(dumps.get()) && PyDict_CheckExact(dict)) {
    const auto size = static_cast<std::size_t>(PyDict_GET_SIZE(dict));
    std::vector<std::pair<Object, Object>> members;
    members.reserve(size);
    bool plain = true;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (plain && PyDict_Next(dict, &position, &key, &value)) {
      plain =
          PyUnicode_CheckExact(key) && (PyUnicode_CheckExact(value) || PyLong_CheckExact(value));
      members.emplace_back(Object::borrow(key), Object::borrow(value));
    }
    if (plain) {
      std::vector<std::string> numbers;
      numbers.reserve(size);  // no reallocation: the views point into these strings
      std::vector<vyr::json::MemberView> views;
      views.reserve(size);
      Py_UCS4 max_char = 0x7F;
      for (const auto& [name, member_value] : members) {
        vyr::json::MemberView& view = views.emplace_back();
        view.name = units_of(name.get());
        max_char = std::max(max_char, max_char_of(name.get()));
        if (PyUnicode_CheckExact(member_value.get())) {
          view.value = units_of(member_value.get());
          max_char = std::max(max_char, max_char_of(member_value.get()));
        } else {
          const std::string& digits = numbers.emplace_back(int_text(member_value.get()));
          view.value = {digits.data(), digits.size(), 1};
          view.value_is_string = false;
        }
      }
      const std::size_t length = vyr::json::object_size(views);
      Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(length), max_char));
      vyr::json::write_object(views, PyUnicode_DATA(text.get()),
                              static_cast<int>(PyUnicode_KIND(text.get())));
      return text;
    }
  }
  PyObject* args[] = {dict, Py_False};
  return check(PyObject_Vectorcall(dumps.get(), args, 1, g_ensure_ascii_kwnames));
}

PyObject* record_to_json(PyObject* self, PyObject*) {
  return capture([&] {
    Object dict = call_method(g_name_to_dict, self);
    return json_text(dict.get());
  });
}

// A text read by the core: a slice of the source, or its decoded code points.
Object text_read(PyObject* source, const vyr::json::TextRead& read) {
  if (!read.decoded) {
    return check(PyUnicode_Substring(source, static_cast<Py_ssize_t>(read.begin),
                                     static_cast<Py_ssize_t>(read.end)));
  }
  return check(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, read.code_points.data(),
                                         static_cast<Py_ssize_t>(read.code_points.size())));
}

// A member name read by the core; the record's own names come back as their interned objects,
// which also makes the lookups of from_dict cheap.
Object name_read(PyObject* source, const vyr::json::TextRead& read) {
  if (!read.decoded && PyUnicode_KIND(source) == PyUnicode_1BYTE_KIND) {
    const std::string_view name(static_cast<const char*>(PyUnicode_DATA(source)) + read.begin,
                                read.end - read.begin);
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      if (name == kFieldNames[field]) return Object::borrow(g_field_names[field]);
    }
  }
  return text_read(source, read);
}

// json.loads(text): natively for a flat object of strings and short integers while json.loads is
// the library's own function; any other text, valid or not, goes to json.loads.
Object parse_json(PyObject* text) {
  Object loads = g_json_loads.lookup();
  if (g_json_loads.is_original(loads.get())) {
    if (auto members = vyr::json::read_flat_object(units_of(text))) {
      Object dict = check(PyDict_New());
      for (const auto& member : *members) {
        Object name = name_read(text, member.name);
        Object value = member.value_is_integer ? check(PyLong_FromLongLong(member.integer))
                                               : text_read(text, member.text);
        if (PyDict_SetItem(dict.get(), name.get(), value.get()) < 0) throw PythonError{};
      }
      return dict;
    }
  }
  return call(loads.get(), {text});
}

PyObject* record_from_json(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  static const Parameters<1> parameters{"RecordCapsule.from_json", {"json_str"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "RecordCapsule.from_json", "json_str")) {
    return nullptr;
  }
  return capture([&] {
    Object parsed = parse_json(arguments[0]);
    return call_method(g_name_from_dict, cls, parsed.get());
  });
}

// Whether HEX_PATTERN.match(value) succeeds; natively while the pattern is the one compiled at
// load and the value is exact text.
bool hex_pattern_matches(PyObject* pattern, PyObject* value) {
  if (g_hex_pattern.is_original(pattern) && PyUnicode_CheckExact(value)) {
    // The pattern only matches ASCII; its bytes are then the text itself.
    if (!PyUnicode_IS_ASCII(value)) return false;
    return vyr::record::matches_hex_pattern(
        std::string_view(static_cast<const char*>(PyUnicode_DATA(value)),
                         static_cast<std::size_t>(PyUnicode_GET_LENGTH(value))));
  }
  Object match = call_method(g_name_match, pattern, value);
  const int truth = PyObject_IsTrue(match.get());
  if (truth < 0) throw PythonError{};
  return truth == 1;
}

bool record_is_valid(PyObject* self) {
  std::array<Object, kTextFieldCount> texts;
  for (std::size_t field = 0; field < kTextFieldCount; ++field) {
    texts[field] = attribute(self, field);
    const int truth = PyObject_IsTrue(texts[field].get());
    if (truth < 0) throw PythonError{};
    if (truth == 0) return false;
  }
  Object pattern = g_hex_pattern.lookup();
  for (std::size_t field = kExtractAccount; field < kTextFieldCount; ++field) {
    if (!hex_pattern_matches(pattern.get(), texts[field].get())) return false;
  }
  Object key_version = attribute(self, kKeyVersion);
  const int equal = PyObject_RichCompareBool(key_version.get(), g_one, Py_EQ);
  if (equal < 0) throw PythonError{};
  return equal == 1;
}

PyObject* record_validate(PyObject* self, PyObject*) {
  return capture([&] { return Object::borrow(record_is_valid(self) ? Py_True : Py_False); });
}

// "RecordCapsule(type=T, owner=O, version=V)": the content and the hashed parts stay out.
PyObject* record_str(PyObject* self) {
  return capture([&] {
    Object info_type = check(PyObject_Str(attribute(self, kInfoType).get()));
    Object info_owner = check(PyObject_Str(attribute(self, kInfoOwner).get()));
    Object key_version = check(PyObject_Str(attribute(self, kKeyVersion).get()));
    return check(PyUnicode_FromFormat("RecordCapsule(type=%U, owner=%U, version=%U)",
                                      info_type.get(), info_owner.get(), key_version.get()));
  });
}

PyObject* record_str_method(PyObject* self, PyObject*) { return record_str(self); }

PyObject* record_repr(PyObject* self) {
  return capture([&] { return call_method(g_name_str, self); });
}

PyObject* record_repr_method(PyObject* self, PyObject*) { return record_repr(self); }

PyMethodDef no_arguments(const char* name, PyCFunction function, const char* doc,
                         int extra_flags = 0) {
  return PyMethodDef{name, function, METH_NOARGS | extra_flags, doc};
}

PyMethodDef fast_method(const char* name, FastFunction function, const char* doc,
                        int extra_flags = 0) {
  PyMethodDef entry = function_entry(name, function, doc);
  entry.ml_flags |= extra_flags;
  return entry;
}

PyMethodDef g_record_methods[] = {
    no_arguments("to_dict", record_to_dict,
                 "to_dict($self, /)\n--\n\n"
                 "转换为字典\n\n"
                 "功能: 在调用时读取七个属性, 按固定键序组成字典。\n"
                 "入参: 无。\n"
                 "出参: Dict[str, Any] 键依次为info_type、info_owner、info_plaintext、"
                 "extract_account、extract_password、hardware_hash、key_version。\n"
                 "异常: 读取属性失败时原样抛出。"),
    fast_method("from_dict", record_from_dict,
                "from_dict($type, data)\n--\n\n"
                "从字典构建记录\n\n"
                "功能: 以关键字参数调用cls构建记录; 缺少的文本字段取空文本, key_version取1, "
                "其余键忽略; 不做校验。\n"
                "入参: data (dict) 记录的字典形式。\n"
                "出参: RecordCapsule cls的新实例。\n"
                "异常: TypeError data不是dict, 或某个值类型不符合构造函数的要求。",
                METH_CLASS),
    no_arguments("to_json", record_to_json,
                 "to_json($self, /)\n--\n\n"
                 "转换为JSON文本\n\n"
                 "功能: 以标准JSON编码器(保留非ASCII字符, 其余选项默认)编码to_dict()的结果。\n"
                 "入参: 无。\n"
                 "出参: str 单行JSON对象文本, 成员间以\", \"分隔, 名与值间以\": \"分隔。\n"
                 "异常: TypeError 属性值无法编码为JSON; ValueError 存在循环引用等编码错误。"),
    fast_method("from_json", record_from_json,
                "from_json($type, json_str)\n--\n\n"
                "从JSON文本构建记录\n\n"
                "功能: 以标准JSON解码器解析文本, 再调用cls.from_dict构建记录。\n"
                "入参: json_str (str) 记录的JSON文本。\n"
                "出参: RecordCapsule cls的新实例。\n"
                "异常: ValueError(json.JSONDecodeError) 文本不是合法JSON; TypeError 参数不是str、"
                "顶层不是对象或值类型不符。",
                METH_CLASS),
    no_arguments("get_ciphertext_parts", record_get_ciphertext_parts,
                 "get_ciphertext_parts($self, /)\n--\n\n"
                 "获取哈希部分\n\n"
                 "功能: 读取三个哈希字段组成字典。\n"
                 "入参: 无。\n"
                 "出参: Dict[str, str] 键依次为extract_account、extract_password、"
                 "hardware_hash。\n"
                 "异常: 读取属性失败时原样抛出。"),
    no_arguments("get_plaintext_parts", record_get_plaintext_parts,
                 "get_plaintext_parts($self, /)\n--\n\n"
                 "获取明文部分\n\n"
                 "功能: 读取三个明文字段组成字典。\n"
                 "入参: 无。\n"
                 "出参: Dict[str, str] 键依次为info_type、info_owner、info_plaintext。\n"
                 "异常: 读取属性失败时原样抛出。"),
    no_arguments("validate", record_validate,
                 "validate($self, /)\n--\n\n"
                 "校验记录完整性与格式\n\n"
                 "功能: 依次检查六个文本字段均非空, 三个哈希字段均匹配HEX_PATTERN"
                 "(64位十六进制, 末尾可带一个换行), key_version等于1。\n"
                 "入参: 无。\n"
                 "出参: bool 全部通过为True, 否则为False。\n"
                 "异常: 由构造函数建立的记录不抛出异常。"),
    no_arguments("__str__", record_str_method,
                 "__str__($self, /)\n--\n\n"
                 "记录的简短文本\n\n"
                 "功能: 返回 RecordCapsule(type=类型, owner=所有者, version=版本), "
                 "不显示内容与哈希部分。\n"
                 "入参: 无。\n"
                 "出参: str 简短文本。\n"
                 "异常: 无。",
                 METH_COEXIST),
    no_arguments("__repr__", record_repr_method,
                 "__repr__($self, /)\n--\n\n"
                 "记录的表示文本\n\n"
                 "功能: 返回self.__str__()的结果。\n"
                 "入参: 无。\n"
                 "出参: str 与__str__相同的简短文本。\n"
                 "异常: 无。",
                 METH_COEXIST),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_record_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("RecordCapsule(info_type, info_owner, info_plaintext, extract_account, "
                       "extract_password, hardware_hash, key_version=1)\n--\n\n"
                       "存储记录(轻量版本1)\n\n"
                       "功能: 保存一条信息的明文部分(类型、所有者、内容)与三个哈希部分(提取账号、"
                       "提取密码、硬件哈希)及记录版本, 提供字典与JSON形式的转换和完整性校验; "
                       "属性公开可改, 方法在调用时读取。\n"
                       "入参: info_type, info_owner, info_plaintext, extract_account, "
                       "extract_password, hardware_hash (str); key_version (int, 默认1)。\n"
                       "出参: RecordCapsule 实例。\n"
                       "异常: TypeError 参数类型或个数错误。")},
    {Py_tp_init, reinterpret_cast<void*>(record_tp_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(instance_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(instance_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(instance_clear)},
    {Py_tp_free, reinterpret_cast<void*>(PyObject_GC_Del)},
    {Py_tp_str, reinterpret_cast<void*>(record_str)},
    {Py_tp_repr, reinterpret_cast<void*>(record_repr)},
    {Py_tp_methods, g_record_methods},
    {Py_tp_members, g_instance_members},
    {Py_tp_getset, g_instance_getset},
    {0, nullptr},
};

PyType_Spec g_record_spec = {
    .name = "vyr.domain.crypto_layer.record_capsule.RecordCapsule",
    .basicsize = sizeof(Instance),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = g_record_slots,
};

// ---------------------------------------------------------------------------------------------
// RecordCapsuleBuilder

bool builder_initialise(PyObject* self) {
  Object data(PyDict_New());
  if (!data) return false;
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    PyObject* value = field == kKeyVersion ? g_one : g_empty_text;
    if (PyDict_SetItem(data.get(), g_field_names[field], value) < 0) return false;
  }
  return PyObject_SetAttr(self, g_name_data, data.get()) == 0;
}

const Parameters<0>& builder_init_parameters() {
  static const Parameters<0> parameters{"RecordCapsuleBuilder.__init__", {}};
  return parameters;
}

int builder_tp_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<PyObject*, 0> arguments;
  if (!parse_tuple_and_dict(builder_init_parameters(), args, kwargs, arguments)) return -1;
  return builder_initialise(self) ? 0 : -1;
}

constexpr std::array<const char*, kFieldCount> kWithNames = {
    "RecordCapsuleBuilder.with_info_type",        "RecordCapsuleBuilder.with_info_owner",
    "RecordCapsuleBuilder.with_info_plaintext",   "RecordCapsuleBuilder.with_extract_account",
    "RecordCapsuleBuilder.with_extract_password", "RecordCapsuleBuilder.with_hardware_hash",
    "RecordCapsuleBuilder.with_key_version"};

// self.data[<field>] = argument; returns self so that calls chain.
template <std::size_t field>
PyObject* builder_with(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<1> parameters{kWithNames[field], {kFieldNames[field]}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  Object value;
  if constexpr (field == kKeyVersion) {
    value = Object(to_int(arguments[0], kWithNames[field], kFieldNames[field]));
    if (!value) return nullptr;
  } else {
    if (!expect_str(arguments[0], kWithNames[field], kFieldNames[field])) return nullptr;
    value = Object::borrow(arguments[0]);
  }
  Object data(PyObject_GetAttr(self, g_name_data));
  if (!data || PyObject_SetItem(data.get(), g_field_names[field], value.get()) < 0) {
    return nullptr;
  }
  return Py_NewRef(self);
}

PyObject* builder_build(PyObject* self, PyObject*) {
  return capture([&] {
    Object data = check(PyObject_GetAttr(self, g_name_data));
    Object record_class = g_record_capsule.lookup();
    return call_method(g_name_from_dict, record_class.get(), data.get());
  });
}

#define VYR_WITH_DOC(field, type, meaning)                                  \
  "with_" field "($self, " field                                            \
  ")\n--\n\n"                                                               \
  "设置" meaning                                                            \
  "\n\n"                                                                    \
  "功能: 把参数存入data的\"" field                                          \
  "\"键(重复调用覆盖), 返回构建器本身以便链式调用。\n" \
  "入参: " field " (" type ") " meaning                                     \
  "。\n"                                                                   \
  "出参: RecordCapsuleBuilder 构建器本身。\n"                       \
  "异常: TypeError 参数类型或个数错误。"

PyMethodDef g_builder_methods[] = {
    function_entry("with_info_type", builder_with<kInfoType>,
                   VYR_WITH_DOC("info_type", "str", "信息类型")),
    function_entry("with_info_owner", builder_with<kInfoOwner>,
                   VYR_WITH_DOC("info_owner", "str", "信息所有者")),
    function_entry("with_info_plaintext", builder_with<kInfoPlaintext>,
                   VYR_WITH_DOC("info_plaintext", "str", "信息明文内容")),
    function_entry("with_extract_account", builder_with<kExtractAccount>,
                   VYR_WITH_DOC("extract_account", "str", "提取账号哈希")),
    function_entry("with_extract_password", builder_with<kExtractPassword>,
                   VYR_WITH_DOC("extract_password", "str", "提取密码哈希")),
    function_entry("with_hardware_hash", builder_with<kHardwareHash>,
                   VYR_WITH_DOC("hardware_hash", "str", "硬件哈希")),
    function_entry("with_key_version", builder_with<kKeyVersion>,
                   VYR_WITH_DOC("key_version", "int", "记录版本")),
    no_arguments("build", builder_build,
                 "build($self, /)\n--\n\n"
                 "构建存储记录\n\n"
                 "功能: 返回RecordCapsule.from_dict(self.data)的结果; 构建器保持可用且data不变, "
                 "每次调用得到独立的新记录。\n"
                 "入参: 无。\n"
                 "出参: RecordCapsule 新记录。\n"
                 "异常: TypeError data中的值类型不符合构造函数的要求。"),
    {nullptr, nullptr, 0, nullptr},
};

#undef VYR_WITH_DOC

PyType_Slot g_builder_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("RecordCapsuleBuilder()\n--\n\n"
                       "存储记录构建器\n\n"
                       "功能: 以链式的with_*方法收集构造参数, 由build生成RecordCapsule。\n"
                       "入参: 无。\n"
                       "出参: RecordCapsuleBuilder 实例, 其data属性保存已收集的参数。\n"
                       "异常: TypeError 传入了参数。")},
    {Py_tp_init, reinterpret_cast<void*>(builder_tp_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(instance_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(instance_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(instance_clear)},
    {Py_tp_free, reinterpret_cast<void*>(PyObject_GC_Del)},
    {Py_tp_methods, g_builder_methods},
    {Py_tp_members, g_instance_members},
    {Py_tp_getset, g_instance_getset},
    {0, nullptr},
};

PyType_Spec g_builder_spec = {
    .name = "vyr.domain.crypto_layer.record_capsule.RecordCapsuleBuilder",
    .basicsize = sizeof(Instance),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = g_builder_slots,
};

// ---------------------------------------------------------------------------------------------
// __init__ as a slot wrapper with its own docstring
//
// inspect.signature(cls) on Python 3.13 binds a method found as cls.__init__ to the class itself
// through its __get__, which a C method descriptor refuses ("descriptor '__init__' for
// 'RecordCapsule' objects doesn't apply to a 'type' object"). A slot wrapper is what the
// interpreter's own classes have there: inspect passes over it and reads the class's text
// signature instead, on every version. The wrapper calls the type's tp_init, so construction and
// an explicit __init__ call bind arguments alike.

PyObject* call_init(PyObject* self, PyObject* args, void* wrapped, PyObject* kwargs) {
  if (reinterpret_cast<initproc>(wrapped)(self, args, kwargs) < 0) return nullptr;
  Py_RETURN_NONE;
}

wrapperbase init_wrapper(const char* doc) {
  wrapperbase base{};
  base.name = "__init__";
  base.wrapper = reinterpret_cast<wrapperfunc>(reinterpret_cast<void (*)()>(call_init));
  base.doc = doc;
  base.flags = PyWrapperFlag_KEYWORDS;
  return base;
}

// The descriptor keeps a pointer to its base for the life of the process.
wrapperbase g_record_init = init_wrapper(
    "__init__($self, info_type, info_owner, info_plaintext, extract_account, "
    "extract_password, hardware_hash, key_version=1)\n--\n\n"
    "初始化存储记录\n\n"
    "功能: 按顺序保存七个字段为实例属性, 不做内容校验(空文本与非十六进制文本均可)。\n"
    "入参: info_type、info_owner、info_plaintext (str) 明文部分; extract_account、"
    "extract_password、hardware_hash (str) 哈希部分; key_version (int, 默认1) "
    "记录版本, 其他数字按整数转换。\n"
    "出参: 无。\n"
    "异常: TypeError 参数类型或个数错误。");
wrapperbase g_builder_init = init_wrapper(
    "__init__($self, /)\n--\n\n"
    "初始化记录构建器\n\n"
    "功能: 建立data字典, 六个文本字段为空文本, key_version为1。\n"
    "入参: 无。\n"
    "出参: 无。\n"
    "异常: TypeError 传入了参数。");

// Put into the new type's dict directly: assigning the attribute would make the interpreter
// switch tp_init to its generic lookup-and-call path.
void install_init(PyObject* type, wrapperbase* base) {
  auto* type_object = reinterpret_cast<PyTypeObject*>(type);
  Object descriptor =
      check(PyDescr_NewWrapper(type_object, base, reinterpret_cast<void*>(type_object->tp_init)));
  if (PyDict_SetItemString(type_object->tp_dict, "__init__", descriptor.get()) < 0) {
    throw PythonError{};
  }
  PyType_Modified(type_object);
}

// ---------------------------------------------------------------------------------------------
// Module

PyObject* intern(const char* name) {
  PyObject* text = PyUnicode_InternFromString(name);
  if (text == nullptr) throw PythonError{};
  return text;
}

// Creates the class and adds it to the module; returns it (a reference kept for the process).
PyObject* add_type(PyObject* module, PyType_Spec* type_spec) {
  Object type = check(PyType_FromModuleAndSpec(module, type_spec, nullptr));
  const char* name = strrchr(type_spec->name, '.') + 1;
  // Assigning __name__ makes the interpreter's messages ("'RecordCapsule' object has no
  // attribute ...") name the class as they name a plain class, not by its dotted type name.
  Object short_name = check(PyUnicode_FromString(name));
  if (PyObject_SetAttrString(type.get(), "__name__", short_name.get()) < 0 ||
      PyModule_AddObjectRef(module, name, type.get()) < 0) {
    throw PythonError{};
  }
  return type.release();
}

void initialise(PyObject* module) {
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    g_field_names[field] = intern(kFieldNames[field]);
  }
  g_field_kwnames = check(PyTuple_New(kFieldCount)).release();
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    PyTuple_SET_ITEM(g_field_kwnames, field, Py_NewRef(g_field_names[field]));
  }
  g_ensure_ascii_kwnames = check(Py_BuildValue("(s)", "ensure_ascii")).release();
  g_name_data = intern("data");
  g_name_to_dict = intern("to_dict");
  g_name_from_dict = intern("from_dict");
  g_name_str = intern("__str__");
  g_name_match = intern("match");
  g_empty_text = check(PyUnicode_New(0, 0)).release();
  g_one = check(PyLong_FromLong(1)).release();

  Object compile(check(import_attribute("re", "compile")));
  Object pattern_text = to_str("^[0-9a-fA-F]{64}$");
  Object hex_pattern = call(compile.get(), {pattern_text.get()});
  if (PyModule_AddObjectRef(module, "HEX_PATTERN", hex_pattern.get()) < 0) throw PythonError{};

  Object json = check(PyImport_ImportModule("json"));
  g_record_type = add_type(module, &g_record_spec);
  install_init(g_record_type, &g_record_init);
  Object builder_type(add_type(module, &g_builder_spec));
  install_init(builder_type.get(), &g_builder_init);
  if (!g_hex_pattern.bind(module, "HEX_PATTERN") ||
      !g_record_capsule.bind(module, "RecordCapsule") || !g_json_dumps.bind(json.get(), "dumps") ||
      !g_json_loads.bind(json.get(), "loads")) {
    throw PythonError{};
  }
}

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.record_capsule",
    "轻量存储记录模块\n\n"
    "功能: 定义版本1的轻量存储记录RecordCapsule(明文业务内容与三个SHA-256哈希部分), "
    "其字典与JSON形式的转换、完整性校验, 以及链式构建器RecordCapsuleBuilder; "
    "本模块不计算哈希。\n"
    "入参: 无(模块)。\n"
    "出参: HEX_PATTERN 常量, RecordCapsule 与 RecordCapsuleBuilder 两个类。\n"
    "异常: 无自定义异常; 参数类型错误抛出TypeError, JSON语法错误抛出解码器的ValueError。",
    nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_record_capsule() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  PyObject* done = capture([&] {
    initialise(module.get());
    return Object::borrow(Py_None);
  });
  if (done == nullptr) return nullptr;
  Py_DECREF(done);
  return module.release();
}
