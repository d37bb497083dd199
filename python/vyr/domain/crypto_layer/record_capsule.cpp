// vyr.domain.crypto_layer.record_capsule: the light storage record, its dict and JSON forms and
// its builder.
//
// Both classes behave as plain Python classes: instances carry a __dict__ holding the public
// attributes, every method reads them at call time and calls the record's other methods through
// normal lookup, so callers may reassign attributes and subclasses may override methods.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "_binding/binding.h"
#include "_binding/plain_class.h"
#include "vyr/json_text.h"
#include "vyr/record_rules.h"

namespace {

using namespace vyr::binding;

// The seven attributes, in the order of the dict form.
enum Field : std::size_t {
  // The first three fields are the plain-text parts and the next three are the hashed parts.
  // to_dict, get_plaintext_parts and get_ciphertext_parts take this order as the ranges [0, 7),
  // [0, 3) and [3, 6).
  kInfoType,
  kInfoOwner,
  kInfoPlaintext,
  kExtractAccount,
  kExtractPassword,
  kHardwareHash,
  kKeyVersion,
  // kFieldCount is one past the last field, so it sizes every per-field array and ends every loop
  // over all fields.
  kFieldCount,
};
// The names must follow the enum's order. exec interns them by index, and name_read maps a name it
// reads back to its field by position.
constexpr std::array<const char*, kFieldCount> kFieldNames = {
    "info_type",        "info_owner",    "info_plaintext", "extract_account",
    "extract_password", "hardware_hash", "key_version"};
// key_version comes last, so its index, 6, is also the number of text fields before it. validate
// and the __init__ signature use it as that count.
constexpr std::size_t kTextFieldCount = kKeyVersion;

// This is the per-module state, filled once by exec. Every object pointer holds a strong
// reference, and references() reports each of them along with the four late names.
struct State {
  PyObject* record_class;                          // RecordCapsule
  PyObject* builder_class;                         // RecordCapsuleBuilder
  std::array<PyObject*, kFieldCount> field_names;  // interned
  // These are passed as kwnames with no positional arguments. A vectorcall with the seven values
  // in field order therefore means cls(info_type=..., ..., key_version=...).
  PyObject* field_kwnames;                         // the seven names as a keyword-name tuple
  // This is the one-element tuple ("ensure_ascii",). It turns the json.dumps fallback into
  // dumps(dict, ensure_ascii=False).
  PyObject* ensure_ascii_kwnames;
  PyObject* data_name;
  PyObject* to_dict_name;
  PyObject* from_dict_name;
  PyObject* str_name;
  PyObject* match_name;
  // These are shared defaults: the empty str stands in for a missing text field, and the int 1 for
  // a missing or omitted key_version.
  PyObject* empty_text;
  PyObject* one;
  LateName hex_pattern;     // validate matches through the module's current HEX_PATTERN
  LateName record_capsule;  // build goes through the module's current RecordCapsule
  PyObject* json_module;    // the json module imported at load, whose namespace is consulted
  LateName json_dumps;      // json.dumps and json.loads, as that module holds them now
  LateName json_loads;

  template <class Visit>
  void references(Visit&& visit) {
    visit(record_class);
    visit(builder_class);
    for (PyObject*& name : field_names) visit(name);
    for (PyObject** reference :
         {&field_kwnames, &ensure_ascii_kwnames, &data_name, &to_dict_name, &from_dict_name,
          &str_name, &match_name, &empty_text, &one, &json_module}) {
      visit(*reference);
    }
    hex_pattern.references(visit);
    record_capsule.references(visit);
    json_dumps.references(visit);
    json_loads.references(visit);
  }
};

// This module's definition (g_module's, below), through which the slots find the state of an
// instance's class.
PyModuleDef* definition() noexcept;

// Finds the state through self's class and this module's definition. Every slot and method below
// starts with it.
HeldState<State> state_of_instance(PyObject* self) {
  return instance_state<State>(self, definition());
}

// Reads one attribute the way `self.<name>` does.
Object attribute(const State& state, PyObject* self, std::size_t field) {
  // Goes through normal lookup, so an instance attribute, a class attribute or a property can
  // answer. A null result becomes a thrown error through check.
  return check(PyObject_GetAttr(self, state.field_names[field]));
}

// A new dict of the attributes [first, last) in field order.
Object parts(const State& state, PyObject* self, std::size_t first, std::size_t last) {
  Object dict = check(PyDict_New());
  // Attributes are read one by one in field order. A failing read stops the loop, and the partly
  // filled dict is dropped with it.
  for (std::size_t field = first; field < last; ++field) {
    Object value = attribute(state, self, field);
    if (PyDict_SetItem(dict.get(), state.field_names[field], value.get()) < 0) throw PythonError{};
  }
  return dict;
}

// Calls self.<name>() through method lookup on self, so an override on a subclass or on the class
// is the one that runs.
Object call_method(PyObject* name, PyObject* self) {
  return check(PyObject_VectorcallMethod(name, &self, 1, nullptr));
}

// Same as above with one argument. When self is a class, a classmethod such as from_dict binds to
// that class.
Object call_method(PyObject* name, PyObject* self, PyObject* argument) {
  PyObject* args[] = {self, argument};
  return check(PyObject_VectorcallMethod(name, args, 2, nullptr));
}

// ---------------------------------------------------------------------------------------------
// RecordCapsule

Signature<kFieldCount> kRecordInit{"RecordCapsule.__init__",
                                   {{{"info_type", Rule::str},
                                     {"info_owner", Rule::str},
                                     {"info_plaintext", Rule::str},
                                     {"extract_account", Rule::str},
                                     {"extract_password", Rule::str},
                                     {"hardware_hash", Rule::str},
                                     {"key_version", Rule::integer, "1"}}},
                                   kTextFieldCount};
Signature<0> kToDict{"RecordCapsule.to_dict", {}};
Signature<1> kFromDict{"RecordCapsule.from_dict", {{{"data", Rule::dict}}}};
Signature<0> kToJson{"RecordCapsule.to_json", {}};
Signature<1> kFromJson{"RecordCapsule.from_json", {{{"json_str", Rule::str}}}};
Signature<0> kGetCiphertextParts{"RecordCapsule.get_ciphertext_parts", {}};
Signature<0> kGetPlaintextParts{"RecordCapsule.get_plaintext_parts", {}};
Signature<0> kValidate{"RecordCapsule.validate", {}};
Signature<0> kStr{"RecordCapsule.__str__", {}};
Signature<0> kRepr{"RecordCapsule.__repr__", {}};

// Sets the attributes in field order; the arguments have passed the signature's checks.
void record_initialise(const State& state, PyObject* self, PyObject* const* arguments) {
  // A null slot means key_version was not passed, and it then gets the shared int 1. Values go
  // through setattr, so a subclass's own __setattr__ sees each of them.
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    PyObject* value = arguments[field] != nullptr ? arguments[field] : state.one;
    if (PyObject_SetAttr(self, state.field_names[field], value) < 0) throw PythonError{};
  }
}

// This is the tp_init slot. The arguments arrive as a tuple and a dict and are checked against the
// same signature as the vectorcall __init__, then stored by the same routine.
int record_tp_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments<kFieldCount> in;
  if (!parse_tuple_call(kRecordInit, args, kwargs, in)) return -1;
  return capture([&] {
    const auto held = state_of_instance(self);
    record_initialise(held.state(), self, in.slots());
  });
}

// This is __init__ as a method. It does the same parse and store as record_tp_init, but from a
// vectorcall argument array, and it returns None.
PyObject* record_init(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<kFieldCount> in;
  if (!kRecordInit.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    record_initialise(held.state(), self, in.slots());
    return Object::borrow(Py_None);
  });
}

// Returns all seven attributes, read at call time. The keys are the interned field names in field
// order.
PyObject* record_to_dict(PyObject* self, PyObject*) {
  return capture([&] {
    const auto held = state_of_instance(self);
    return parts(held.state(), self, 0, kFieldCount);
  });
}

// Covers fields [3, 6): extract_account, extract_password and hardware_hash.
PyObject* record_get_ciphertext_parts(PyObject* self, PyObject*) {
  return capture([&] {
    const auto held = state_of_instance(self);
    return parts(held.state(), self, kExtractAccount, kKeyVersion);
  });
}

// Covers fields [0, 3), the three plain-text parts.
PyObject* record_get_plaintext_parts(PyObject* self, PyObject*) {
  return capture([&] {
    const auto held = state_of_instance(self);
    return parts(held.state(), self, kInfoType, kExtractAccount);
  });
}

// cls(**{name: data.get(name, default) for each of the seven names})
Object construct_from_dict(const State& state, PyObject* cls, PyObject* data) {
  std::array<Object, kFieldCount> values;
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    // A null result means either a missing key or a lookup that raised, such as a stored key's
    // __eq__ failing. PyErr_Occurred tells the two apart.
    PyObject* value = PyDict_GetItemWithError(data, state.field_names[field]);
    if (value == nullptr) {
      if (PyErr_Occurred()) throw PythonError{};
      // Missing keys get the defaults: empty text for the six text fields and 1 for key_version.
      // Keys of data other than the seven are never read.
      value = field == kKeyVersion ? state.one : state.empty_text;
    }
    // Owned, since a key's own __eq__ may change the dict during a later lookup.
    values[field] = Object::borrow(value);
  }
  // These are borrowed pointers into the owned values, laid out as the vectorcall argument array.
  std::array<PyObject*, kFieldCount> arguments;
  for (std::size_t field = 0; field < kFieldCount; ++field) arguments[field] = values[field].get();
  // While the record class still has its own construction, the call would only allocate and
  // run record_tp_init with these keywords: do that without building the keyword dict.
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  // Each condition guards the shortcut. A subclass, a metaclass other than type, or a replaced
  // __new__ or __init__ all take the ordinary call at the end.
  if (cls == state.record_class && Py_IS_TYPE(cls, &PyType_Type) &&
      type->tp_new == PyBaseObject_Type.tp_new && type->tp_init == record_tp_init) {
    Arguments<kFieldCount> in;
    // The values are still checked against the __init__ signature. A wrong value type, such as an
    // int info_type, therefore raises the same TypeError an ordinary call would.
    if (!kRecordInit.parse(arguments.data(), 0, state.field_kwnames, in)) throw PythonError{};
    // tp_alloc gives a fresh instance, and record_initialise then sets its attributes. That is all
    // the ordinary call would do after allocation here.
    Object self = check(type->tp_alloc(type, 0));
    record_initialise(state, self.get(), in.slots());
    return self;
  }
  // This is the ordinary path: cls(**values) as a vectorcall with no positional arguments and the
  // seven keyword names.
  return check(PyObject_Vectorcall(cls, arguments.data(), 0, state.field_kwnames));
}

// A classmethod, so cls is the class it was called on. Its state is found through that class
// rather than through an instance.
PyObject* record_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<1> in;
  if (!kFromDict.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = class_state<State>(cls, definition());
    return construct_from_dict(held.state(), cls, in[0]);
  });
}

// A str's code points as the core reads them, without copying.
vyr::json::Units units_of(PyObject* str) {
  // Points at the str's own storage, with its length in code points and its kind (1, 2 or 4 bytes
  // per unit). The result is usable only while the str lives.
  return {PyUnicode_DATA(str), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)),
          static_cast<int>(PyUnicode_KIND(str))};
}

// The narrowest maximum that keeps a text written from these strings in canonical form: each
// str is stored in the narrowest layout for its own code points, and escapes add only ASCII.
Py_UCS4 max_char_of(PyObject* str) {
  // An ASCII str gives 0x7F. Any other str gives the maximum of its layout: 0xFF for a 1-byte str
  // holding é, 0xFFFF for a 2-byte str, 0x10FFFF for a 4-byte one.
  return PyUnicode_IS_ASCII(str) ? 0x7F : PyUnicode_MAX_CHAR_VALUE(str);
}

// The dict form as JSON text: natively while json.dumps is the library's own function and the
// dict holds only exact str keys and exact str or int values (the only shapes the record itself
// produces); anything else goes to json.dumps, which then decides the text or the error.
Object json_text(const State& state, PyObject* dict) {
  // Looked up at each call, so a json.dumps replaced in the json module after load is the one
  // used.
  Object dumps = state.json_dumps.lookup();
  // is_original holds only while dumps is the function bound at load. A dict subclass, for example
  // one returned by an overriding to_dict, also goes to the fallback.
  if (state.json_dumps.is_original(dumps.get()) && PyDict_CheckExact(dict)) {
    const auto size = static_cast<std::size_t>(PyDict_GET_SIZE(dict));
    std::vector<std::pair<Object, Object>> members;
    members.reserve(size);
    bool plain = true;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // The loop stops at the first key or value of another type. bool fails PyLong_CheckExact, so a
    // key_version of True goes to json.dumps and is written as true.
    while (plain && PyDict_Next(dict, &position, &key, &value)) {
      plain =
          PyUnicode_CheckExact(key) && (PyUnicode_CheckExact(value) || PyLong_CheckExact(value));
      // Owned references keep each key and value alive while the views point into their storage.
      members.emplace_back(Object::borrow(key), Object::borrow(value));
    }
    if (plain) {
      std::vector<std::string> numbers;
      numbers.reserve(size);  // no reallocation: the views point into these strings
      std::vector<vyr::json::MemberView> views;
      views.reserve(size);
      // The maximum starts at ASCII because braces, quotes, separators and escapes are ASCII.
      // All-ASCII members give a 1-byte result; one value stored in a 2-byte layout raises the
      // maximum to 0xFFFF, and the result's layout with it.
      Py_UCS4 max_char = 0x7F;
      for (const auto& [name, member_value] : members) {
        vyr::json::MemberView& view = views.emplace_back();
        view.name = units_of(name.get());
        max_char = std::max(max_char, max_char_of(name.get()));
        if (PyUnicode_CheckExact(member_value.get())) {
          view.value = units_of(member_value.get());
          max_char = std::max(max_char, max_char_of(member_value.get()));
        } else {
          // An int becomes its decimal digits, which are written unquoted because value_is_string
          // is false.
          const std::string& digits = numbers.emplace_back(int_text(member_value.get()));
          view.value = {digits.data(), digits.size(), 1};
          view.value_is_string = false;
        }
      }
      // This works in two passes. The exact length is measured first, so the str is allocated once
      // at its final size and then written in place.
      const std::size_t length = vyr::json::object_size(views);
      Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(length), max_char));
      vyr::json::write_object(views, PyUnicode_DATA(text.get()),
                              static_cast<int>(PyUnicode_KIND(text.get())));
      return text;
    }
  }
  // The fallback calls json.dumps(dict, ensure_ascii=False) with one positional argument and one
  // keyword. dumps then produces the text or raises.
  PyObject* args[] = {dict, Py_False};
  return check(PyObject_Vectorcall(dumps.get(), args, 1, state.ensure_ascii_kwnames));
}

PyObject* record_to_json(PyObject* self, PyObject*) {
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    // to_dict is called through method lookup, so a subclass's to_dict feeds the JSON form.
    Object dict = call_method(state.to_dict_name, self);
    return json_text(state, dict.get());
  });
}

// A text read by the core: a slice of the source, or its decoded code points.
Object text_read(PyObject* source, const vyr::json::TextRead& read) {
  // An undecoded read contains no escapes, so the source's own range [begin, end) is the text. A
  // decoded read is rebuilt from its code points as 4-byte data.
  if (!read.decoded) {
    return check(PyUnicode_Substring(source, static_cast<Py_ssize_t>(read.begin),
                                     static_cast<Py_ssize_t>(read.end)));
  }
  return check(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, read.code_points.data(),
                                         static_cast<Py_ssize_t>(read.code_points.size())));
}

// A member name read by the core; the record's own names come back as their interned objects,
// which also makes the lookups of from_dict cheap.
Object name_read(const State& state, PyObject* source, const vyr::json::TextRead& read) {
  // Only an escape-free name in a 1-byte source can be compared byte by byte with the ASCII field
  // names. For example, "info_type" returns state.field_names[0] itself.
  if (!read.decoded && PyUnicode_KIND(source) == PyUnicode_1BYTE_KIND) {
    const std::string_view name(static_cast<const char*>(PyUnicode_DATA(source)) + read.begin,
                                read.end - read.begin);
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      if (name == kFieldNames[field]) return Object::borrow(state.field_names[field]);
    }
  }
  return text_read(source, read);
}

// json.loads(text): natively for a flat object of strings and short integers while json.loads is
// the library's own function; any other text, valid or not, goes to json.loads.
Object parse_json(const State& state, PyObject* text) {
  Object loads = state.json_loads.lookup();
  // Checked at each call, so a json.loads replaced after load receives every text.
  if (state.json_loads.is_original(loads.get())) {
    // read_flat_object yields nothing for a text it does not serve, for example a nested array, a
    // float or malformed input. json.loads then parses that text or raises its own error.
    if (auto members = vyr::json::read_flat_object(units_of(text))) {
      Object dict = check(PyDict_New());
      for (const auto& member : *members) {
        Object name = name_read(state, text, member.name);
        Object value = member.value_is_integer ? check(PyLong_FromLongLong(member.integer))
                                               : text_read(text, member.text);
        // A repeated name overwrites the earlier member, so the last one wins.
        if (PyDict_SetItem(dict.get(), name.get(), value.get()) < 0) throw PythonError{};
      }
      return dict;
    }
  }
  return call(loads.get(), {text});
}

PyObject* record_from_json(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<1> in;
  if (!kFromJson.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = class_state<State>(cls, definition());
    const State& state = held.state();
    Object parsed = parse_json(state, in[0]);
    // Calls cls.from_dict(parsed) through method lookup, so a subclass's from_dict runs. With the
    // native from_dict, a parsed value that is not a dict fails its signature with TypeError.
    return call_method(state.from_dict_name, cls, parsed.get());
  });
}

// Whether HEX_PATTERN.match(value) succeeds; natively while the pattern is the one compiled at
// load and the value is exact text.
bool hex_pattern_matches(const State& state, PyObject* pattern, PyObject* value) {
  // Both conditions are needed. A replaced HEX_PATTERN, or a str subclass as the value, is matched
  // through the pattern's match method instead.
  if (state.hex_pattern.is_original(pattern) && PyUnicode_CheckExact(value)) {
    // The pattern only matches ASCII; its bytes are then the text itself.
    if (!PyUnicode_IS_ASCII(value)) return false;
    return vyr::record::matches_hex_pattern(
        std::string_view(static_cast<const char*>(PyUnicode_DATA(value)),
                         static_cast<std::size_t>(PyUnicode_GET_LENGTH(value))));
  }
  // In the fallback, pattern.match(value) is judged by truthiness, so None counts as no match.
  Object match = call_method(state.match_name, pattern, value);
  return is_true(match.get());
}

// Reads each text field once and keeps it for the pattern loop. An empty or otherwise falsy field
// ends the check with False before any hash is looked at.
bool record_is_valid(const State& state, PyObject* self) {
  std::array<Object, kTextFieldCount> texts;
  for (std::size_t field = 0; field < kTextFieldCount; ++field) {
    texts[field] = attribute(state, self, field);
    if (!is_true(texts[field].get())) return false;
  }
  // HEX_PATTERN is taken from the module globals now, so replacing it changes what validate
  // accepts.
  Object pattern = state.hex_pattern.lookup();
  // Only fields 3 to 5, the hashed parts, must match the pattern.
  for (std::size_t field = kExtractAccount; field < kTextFieldCount; ++field) {
    if (!hex_pattern_matches(state, pattern.get(), texts[field].get())) return false;
  }
  Object key_version = attribute(state, self, kKeyVersion);
  // This is equality, not an identity or type check: True and 1.0 both pass, and 2 fails. A
  // comparison that raises propagates to the caller.
  const int equal = PyObject_RichCompareBool(key_version.get(), state.one, Py_EQ);
  if (equal < 0) throw PythonError{};
  return equal == 1;
}

PyObject* record_validate(PyObject* self, PyObject*) {
  return capture([&] {
    const auto held = state_of_instance(self);
    const bool valid = record_is_valid(held.state(), self);
    return Object::borrow(valid ? Py_True : Py_False);
  });
}

// "RecordCapsule(type=T, owner=O, version=V)": the content and the hashed parts stay out.
Object short_text(const State& state, PyObject* self) {
  // Each part goes through str(), so attributes that are not text still format. For example, type
  // "note", owner "ops" and version 1 give RecordCapsule(type=note, owner=ops, version=1).
  Object info_type = check(PyObject_Str(attribute(state, self, kInfoType).get()));
  Object info_owner = check(PyObject_Str(attribute(state, self, kInfoOwner).get()));
  Object key_version = check(PyObject_Str(attribute(state, self, kKeyVersion).get()));
  return check(PyUnicode_FromFormat("RecordCapsule(type=%U, owner=%U, version=%U)", info_type.get(),
                                    info_owner.get(), key_version.get()));
}

PyObject* record_str(PyObject* self) {
  return capture([&] {
    const auto held = state_of_instance(self);
    return short_text(held.state(), self);
  });
}

// This is __str__ as an entry in the method table. METH_COEXIST keeps it alongside the tp_str
// slot, so both reach record_str.
PyObject* record_str_method(PyObject* self, PyObject*) { return record_str(self); }

PyObject* record_repr(PyObject* self) {
  return capture([&] {
    const auto held = state_of_instance(self);
    // repr delegates to self.__str__ by lookup, so a subclass that overrides __str__ changes repr
    // as well.
    return call_method(held.state().str_name, self);
  });
}

PyObject* record_repr_method(PyObject* self, PyObject*) { return record_repr(self); }

PyMethodDef* record_init_method() {
  // The table is built once on first use, and the same definitions are returned on every later
  // call.
  static PyMethodDef* const definition = [] {
    MethodTable table;
    add_method(table, kRecordInit, record_init,
               "初始化存储记录\n\n"
               "功能: 按顺序保存七个字段为实例属性, 不做内容校验(空文本与非十六进制文本均可)。\n"
               "入参: info_type、info_owner、info_plaintext (str) 明文部分; extract_account、"
               "extract_password、hardware_hash (str) 哈希部分; key_version (int, 默认1) "
               "记录版本, 其他数字按整数转换。\n"
               "出参: 无。\n"
               "异常: TypeError 参数类型或个数错误。",
               "self");
    return table.definitions();
  }();
  return definition;
}

PyMethodDef* record_methods() {
  MethodTable table;
  add_method(table, kToDict, record_to_dict,
             "转换为字典\n\n"
             "功能: 在调用时读取七个属性, 按固定键序组成字典。\n"
             "入参: 无。\n"
             "出参: Dict[str, Any] 键依次为info_type、info_owner、info_plaintext、"
             "extract_account、extract_password、hardware_hash、key_version。\n"
             "异常: 读取属性失败时原样抛出。");
  // METH_CLASS makes from_dict receive the class it was called on, not an instance.
  add_method(table, kFromDict, record_from_dict,
             "从字典构建记录\n\n"
             "功能: 以关键字参数调用cls构建记录; 缺少的文本字段取空文本, key_version取1, "
             "其余键忽略; 不做校验。\n"
             "入参: data (dict) 记录的字典形式。\n"
             "出参: RecordCapsule cls的新实例。\n"
             "异常: TypeError data不是dict, 或某个值类型不符合构造函数的要求。",
             "type", METH_CLASS);
  add_method(table, kToJson, record_to_json,
             "转换为JSON文本\n\n"
             "功能: 以标准JSON编码器(保留非ASCII字符, 其余选项默认)编码to_dict()的结果。\n"
             "入参: 无。\n"
             "出参: str 单行JSON对象文本, 成员间以\", \"分隔, 名与值间以\": \"分隔。\n"
             "异常: TypeError 属性值无法编码为JSON; ValueError 存在循环引用等编码错误。");
  add_method(table, kFromJson, record_from_json,
             "从JSON文本构建记录\n\n"
             "功能: 以标准JSON解码器解析文本, 再调用cls.from_dict构建记录。\n"
             "入参: json_str (str) 记录的JSON文本。\n"
             "出参: RecordCapsule cls的新实例。\n"
             "异常: ValueError(json.JSONDecodeError) 文本不是合法JSON; TypeError 参数不是"
             "str、顶层不是对象或值类型不符。",
             "type", METH_CLASS);
  add_method(table, kGetCiphertextParts, record_get_ciphertext_parts,
             "获取哈希部分\n\n"
             "功能: 读取三个哈希字段组成字典。\n"
             "入参: 无。\n"
             "出参: Dict[str, str] 键依次为extract_account、extract_password、"
             "hardware_hash。\n"
             "异常: 读取属性失败时原样抛出。");
  add_method(table, kGetPlaintextParts, record_get_plaintext_parts,
             "获取明文部分\n\n"
             "功能: 读取三个明文字段组成字典。\n"
             "入参: 无。\n"
             "出参: Dict[str, str] 键依次为info_type、info_owner、info_plaintext。\n"
             "异常: 读取属性失败时原样抛出。");
  add_method(table, kValidate, record_validate,
             "校验记录完整性与格式\n\n"
             "功能: 依次检查六个文本字段均非空, 三个哈希字段均匹配HEX_PATTERN"
             "(64位十六进制, 末尾可带一个换行), key_version等于1。\n"
             "入参: 无。\n"
             "出参: bool 全部通过为True, 否则为False。\n"
             "异常: 由构造函数建立的记录不抛出异常。");
  add_method(table, kStr, record_str_method,
             "记录的简短文本\n\n"
             "功能: 返回 RecordCapsule(type=类型, owner=所有者, version=版本), "
             "不显示内容与哈希部分。\n"
             "入参: 无。\n"
             "出参: str 简短文本。\n"
             "异常: 无。",
             METH_COEXIST);
  add_method(table, kRepr, record_repr_method,
             "记录的表示文本\n\n"
             "功能: 返回self.__str__()的结果。\n"
             "入参: 无。\n"
             "出参: str 与__str__相同的简短文本。\n"
             "异常: 无。",
             METH_COEXIST);
  return table.definitions();
}

// ---------------------------------------------------------------------------------------------
// RecordCapsuleBuilder

Signature<0> kBuilderInit{"RecordCapsuleBuilder.__init__", {}};
Signature<0> kBuild{"RecordCapsuleBuilder.build", {}};
// Indexed by Field, so builder_with<field> picks the signature named for its own field.
const std::array<Signature<1>, kFieldCount> kWith = {{
    {"RecordCapsuleBuilder.with_info_type", {{{"info_type", Rule::str}}}},
    {"RecordCapsuleBuilder.with_info_owner", {{{"info_owner", Rule::str}}}},
    {"RecordCapsuleBuilder.with_info_plaintext", {{{"info_plaintext", Rule::str}}}},
    {"RecordCapsuleBuilder.with_extract_account", {{{"extract_account", Rule::str}}}},
    {"RecordCapsuleBuilder.with_extract_password", {{{"extract_password", Rule::str}}}},
    {"RecordCapsuleBuilder.with_hardware_hash", {{{"hardware_hash", Rule::str}}}},
    {"RecordCapsuleBuilder.with_key_version", {{{"key_version", Rule::integer}}}},
}};

// Each builder gets its own new dict holding the seven defaults, so no two builders share data.
void builder_initialise(const State& state, PyObject* self) {
  Object data = check(PyDict_New());
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    PyObject* value = field == kKeyVersion ? state.one : state.empty_text;
    if (PyDict_SetItem(data.get(), state.field_names[field], value) < 0) throw PythonError{};
  }
  if (PyObject_SetAttr(self, state.data_name, data.get()) < 0) throw PythonError{};
}

// This is the tp_init slot. It accepts no arguments and then fills data.
int builder_tp_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments<0> in;
  if (!parse_tuple_call(kBuilderInit, args, kwargs, in)) return -1;
  return capture([&] {
    const auto held = state_of_instance(self);
    builder_initialise(held.state(), self);
  });
}

PyObject* builder_init(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<0> in;
  if (!kBuilderInit.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    builder_initialise(held.state(), self);
    return Object::borrow(Py_None);
  });
}

// self.data[<field>] = argument; returns self so that calls chain.
template <std::size_t field>
PyObject* builder_with(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<1> in;
  if (!kWith[field].parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    // self.data is read at each call and written by item assignment, so a mapping later assigned
    // to data is the one updated.
    Object data = check(PyObject_GetAttr(self, state.data_name));
    if (PyObject_SetItem(data.get(), state.field_names[field], in[0]) < 0) throw PythonError{};
    // Returns self as a new reference, so b.with_info_type(t).with_info_owner(o) chains.
    return Object::borrow(self);
  });
}

PyObject* builder_build(PyObject* self, PyObject*) {
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    Object data = check(PyObject_GetAttr(self, state.data_name));
    // RecordCapsule is read from the module globals at call time, so a replaced class builds the
    // record.
    Object record_class = state.record_capsule.lookup();
    // Passes data to from_dict, which only reads it. build may therefore be called again to get
    // another record.
    return call_method(state.from_dict_name, record_class.get(), data.get());
  });
}

// Joins string literals at compile time into one docstring per with_* method. field, type and
// meaning must be literals.
#define VYR_WITH_DOC(field, type, meaning)                                  \
  "设置" meaning                                                            \
  "\n\n"                                                                    \
  "功能: 把参数存入data的\"" field                                          \
  "\"键(重复调用覆盖), 返回构建器本身以便链式调用。\n" \
  "入参: " field " (" type ") " meaning                                     \
  "。\n"                                                                   \
  "出参: RecordCapsuleBuilder 构建器本身。\n"                       \
  "异常: TypeError 参数类型或个数错误。"

PyMethodDef* builder_init_method() {
  static PyMethodDef* const definition = [] {
    MethodTable table;
    add_method(table, kBuilderInit, builder_init,
               "初始化记录构建器\n\n"
               "功能: 建立data字典, 六个文本字段为空文本, key_version为1。\n"
               "入参: 无。\n"
               "出参: 无。\n"
               "异常: TypeError 传入了参数。",
               "self, /");
    return table.definitions();
  }();
  return definition;
}

PyMethodDef* builder_methods() {
  MethodTable table;
  add_method(table, kWith[kInfoType], builder_with<kInfoType>,
             VYR_WITH_DOC("info_type", "str", "信息类型"), "self");
  add_method(table, kWith[kInfoOwner], builder_with<kInfoOwner>,
             VYR_WITH_DOC("info_owner", "str", "信息所有者"), "self");
  add_method(table, kWith[kInfoPlaintext], builder_with<kInfoPlaintext>,
             VYR_WITH_DOC("info_plaintext", "str", "信息明文内容"), "self");
  add_method(table, kWith[kExtractAccount], builder_with<kExtractAccount>,
             VYR_WITH_DOC("extract_account", "str", "提取账号哈希"), "self");
  add_method(table, kWith[kExtractPassword], builder_with<kExtractPassword>,
             VYR_WITH_DOC("extract_password", "str", "提取密码哈希"), "self");
  add_method(table, kWith[kHardwareHash], builder_with<kHardwareHash>,
             VYR_WITH_DOC("hardware_hash", "str", "硬件哈希"), "self");
  add_method(table, kWith[kKeyVersion], builder_with<kKeyVersion>,
             VYR_WITH_DOC("key_version", "int", "记录版本"), "self");
  add_method(table, kBuild, builder_build,
             "构建存储记录\n\n"
             "功能: 返回RecordCapsule.from_dict(self.data)的结果; 构建器保持可用且data"
             "不变, 每次调用得到独立的新记录。\n"
             "入参: 无。\n"
             "出参: RecordCapsule 新记录。\n"
             "异常: TypeError data中的值类型不符合构造函数的要求。");
  return table.definitions();
}

#undef VYR_WITH_DOC

// ---------------------------------------------------------------------------------------------
// Module

// The state's own strong reference to the interpreter's interned name.
PyObject* intern(const char* name) { return Py_NewRef(interned(name)); }

// The module defines no functions of its own; its classes and constant are added in exec.
void describe(MethodTable&) {}

void exec(PyObject* module, State& state) {
  // Names are interned first, because the kwnames tuple and every later attribute lookup reuse
  // these objects.
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    state.field_names[field] = intern(kFieldNames[field]);
  }
  state.field_kwnames = check(PyTuple_New(kFieldCount)).release();
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    // PyTuple_SET_ITEM steals a reference, hence the Py_NewRef on a name the state also keeps.
    PyTuple_SET_ITEM(state.field_kwnames, field, Py_NewRef(state.field_names[field]));
  }
  state.ensure_ascii_kwnames = check(Py_BuildValue("(s)", "ensure_ascii")).release();
  state.data_name = intern("data");
  state.to_dict_name = intern("to_dict");
  state.from_dict_name = intern("from_dict");
  state.str_name = intern("__str__");
  state.match_name = intern("match");
  // A zero-length str with maximum character 0, used as the shared empty default.
  state.empty_text = check(PyUnicode_New(0, 0)).release();
  state.one = check(PyLong_FromLong(1)).release();

  Object compile = import_from("re", "compile");
  Object pattern_text = to_str("^[0-9a-fA-F]{64}$");
  // Compiles the pattern for 64 hex digits with re.compile. match anchors at the start, and $ also
  // accepts a single trailing newline.
  Object hex_pattern = call(compile.get(), {pattern_text.get()});
  // Published as HEX_PATTERN. validate reads it back from the module globals through hex_pattern.
  if (PyModule_AddObjectRef(module, "HEX_PATTERN", hex_pattern.get()) < 0) throw PythonError{};

  // Static, because the method table must stay alive for as long as the class built from it.
  static PyMethodDef* const methods = record_methods();
  state.record_class = add_plain_class(
      module, {"vyr.domain.crypto_layer.record_capsule.RecordCapsule",
               "存储记录(轻量版本1)\n\n"
               "功能: 保存一条信息的明文部分(类型、所有者、内容)与三个哈希部分(提取账号、"
               "提取密码、硬件哈希)及记录版本, 提供字典与JSON形式的转换和完整性校验; "
               "属性公开可改, 方法在调用时读取。\n"
               "入参: info_type, info_owner, info_plaintext, extract_account, "
               "extract_password, hardware_hash (str); key_version (int, 默认1)。\n"
               "出参: RecordCapsule 实例。\n"
               "异常: TypeError 参数类型或个数错误。",
               record_tp_init, methods, record_str, record_repr, record_init_method()});
  static PyMethodDef* const builder = builder_methods();
  state.builder_class =
      add_plain_class(module, {"vyr.domain.crypto_layer.record_capsule.RecordCapsuleBuilder",
                               "存储记录构建器\n\n"
                               "功能: 以链式的with_*方法收集构造参数, 由build生成RecordCapsule。\n"
                               "入参: 无。\n"
                               "出参: RecordCapsuleBuilder 实例, 其data属性保存已收集的参数。\n"
                               "异常: TypeError 传入了参数。",
                               builder_tp_init, builder, nullptr, nullptr, builder_init_method()});

  // From here on, each late name's lookup reads the current binding. is_original tells whether
  // that binding is still the object bound here.
  state.hex_pattern.bind_global(module, "HEX_PATTERN");
  state.record_capsule.bind_global(module, "RecordCapsule");
  // json is imported once and kept. Its dumps and loads are still read from its namespace at each
  // call.
  state.json_module = check(PyImport_ImportModule("json")).release();
  state.json_dumps.bind_global(state.json_module, "dumps");
  state.json_loads.bind_global(state.json_module, "loads");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.record_capsule",
    "轻量存储记录模块\n\n"
    "功能: 定义版本1的轻量存储记录RecordCapsule(明文业务内容与三个SHA-256哈希部分), "
    "其字典与JSON形式的转换、完整性校验, 以及链式构建器RecordCapsuleBuilder; "
    "本模块不计算哈希。\n"
    "入参: 无(模块)。\n"
    "出参: HEX_PATTERN 常量, RecordCapsule 与 RecordCapsuleBuilder 两个类。\n"
    "异常: 无自定义异常; 参数类型错误抛出TypeError, JSON语法错误抛出解码器的ValueError。");

// Defined after g_module, so the forward declaration near the top resolves to it.
PyModuleDef* definition() noexcept { return g_module.definition(); }

}  // namespace

PyMODINIT_FUNC PyInit_record_capsule() { return g_module.init(); }
