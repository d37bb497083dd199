// vyr.domain.crypto_layer.thought_lock: the cognition encryptor, ThoughtLocker.
//
// The class behaves as a plain Python class would: its attributes live in the instance
// dictionary and are read at each call, the methods call one another through the instance (so a
// subclass or an instance attribute replaces them), and the collaborators, safe_int, uuid and
// time are module globals looked up at each call.
#include <vector>

#include "_binding/legacy.h"
// After binding.h, which brings in Python.h first.
#include <structmember.h>

#include "vyr/cognition.h"

namespace {

using namespace vyr::legacy_binding;
namespace cognition = vyr::cognition;

ModuleName g_safe_int;
ModuleName g_hash_crypto_class;
ModuleName g_user_weight_class;
ModuleName g_record_capsule_class;
ModuleName g_uuid_module;
ModuleName g_time_module;

// Interned names and constant values, made once at load and kept for the life of the process.
struct Constants {
  PyObject* hash_crypto;
  PyObject* user_weight;
  PyObject* host_imprint_attribute;
  PyObject* weight_params_attribute;
  PyObject* salts_attribute;
  PyObject* hash;
  PyObject* get_weight;
  PyObject* get;
  PyObject* salts_key;
  PyObject* dimensions_key;
  PyObject* version_key;
  PyObject* default_version;
  PyObject* host_imprint;
  PyObject* collect_host_imprint;
  PyObject* get_weight_params;
  PyObject* calculate_hardware_hash;
  PyObject* derive_credentials;
  PyObject* rule_type;
  PyObject* info_type;
  PyObject* info_owner;
  PyObject* content;
  PyObject* rule_id;
  PyObject* diff1;
  PyObject* diff2;
  PyObject* diff3;
  PyObject* ext_fields;
  PyObject* get_ext_field;
  PyObject* extract_account;
  PyObject* extract_password;
  PyObject* hardware_hash;
  PyObject* uuid4;
  PyObject* time;
  PyObject* cognition_rule_id;
  PyObject* weight_version;
  PyObject* salt_keys[cognition::kSaltCount];
  PyObject* one;
  PyObject* record_keywords;  // the storage record's sixteen keywords, in their order
};
Constants g_constants;

const char kEmptySaltsMessage[] = "动态盐不能为空，请通过 root_key + weight_param 计算后传入";

const char* type_name(PyObject* value) { return Py_TYPE(value)->tp_name; }

Object get_attribute(PyObject* target, PyObject* name) {
  return check(PyObject_GetAttr(target, name));
}

void set_attribute(PyObject* target, PyObject* name, PyObject* value) {
  if (PyObject_SetAttr(target, name, value) < 0) throw PythonError{};
}

// target.name(*args), with the interpreter's method lookup (instance dictionary included).
Object call_method(PyObject* target, PyObject* name, std::initializer_list<PyObject*> args) {
  std::array<PyObject*, 4> stack{target};
  std::copy(args.begin(), args.end(), stack.begin() + 1);
  return check(PyObject_VectorcallMethod(name, stack.data(), 1 + args.size(), nullptr));
}

// mapping.get(key, default): the dictionary itself when it is one, its own `get` otherwise.
Object get_or(PyObject* mapping, PyObject* key, PyObject* fallback) {
  if (PyDict_CheckExact(mapping)) {
    PyObject* value = PyDict_GetItemWithError(mapping, key);
    if (value == nullptr && PyErr_Occurred()) throw PythonError{};
    return Object::borrow(value != nullptr ? value : fallback);
  }
  return call_method(mapping, g_constants.get, {key, fallback});
}

// A salt as `text * salt`, `len(text) >= salt`, `text[salt - 1]` and `text[-salt:]` see it.
cognition::Salt to_salt(PyObject* value) {
  using Kind = cognition::Salt::Kind;
  if (PyIndex_Check(value)) {
    Object index = check(PyNumber_Index(value));
    int overflow = 0;
    const long long integer = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (integer == -1 && PyErr_Occurred()) throw PythonError{};
    if (overflow != 0) {
      return {Kind::integer, overflow > 0 ? INT64_MAX : INT64_MIN, false, 0.0, "int"};
    }
    return cognition::Salt::of(integer);
  }
  if (PyFloat_Check(value)) {
    return {Kind::real, 0, true, PyFloat_AS_DOUBLE(value), type_name(value)};
  }
  return {Kind::other, 0, true, 0.0, type_name(value)};
}

// salts.get("salt1", 1) ... salts.get("salt10", 1), in that order.
cognition::Salts read_salts(PyObject* weight_params) {
  cognition::Salts salts;
  salts.fill(cognition::Salt::of(1));
  PyObject* found = PyDict_GetItemWithError(weight_params, g_constants.salts_key);
  if (found == nullptr) {
    if (PyErr_Occurred()) throw PythonError{};
    return salts;  // the empty dictionary gives every default
  }
  Object salts_object = Object::borrow(found);
  for (std::size_t i = 0; i < salts.size(); ++i) {
    Object value = get_or(salts_object.get(), g_constants.salt_keys[i], g_constants.one);
    salts[i] = to_salt(value.get());
  }
  return salts;
}

// A field tests false when absent; a present one is text (or fails when the parts are joined).
cognition::FieldValue field_value(PyObject* value) {
  const int present = PyObject_IsTrue(value);
  if (present < 0) throw PythonError{};
  if (present == 0) return cognition::FieldValue::absent();
  if (PyUnicode_Check(value)) return cognition::FieldValue::of(Utf8(value).view());
  return {cognition::FieldValue::Kind::other, type_name(value)};
}

// self.hash_crypto.hash(text) for the derivation: a result that is not text counts as too short
// when it is false or shorter than a digest, and is refused otherwise.
std::string hash_for_derivation(PyObject* self, std::string_view utf8) {
  Object hash_crypto = get_attribute(self, g_constants.hash_crypto);
  Object text = to_str(utf8);
  Object result = call_method(hash_crypto.get(), g_constants.hash, {text.get()});
  if (PyUnicode_Check(result.get())) return std::string(Utf8(result.get()).view());
  const int present = PyObject_IsTrue(result.get());
  if (present < 0) throw PythonError{};
  if (present == 0) return {};
  const Py_ssize_t length = PyObject_Length(result.get());
  if (length < 0) throw PythonError{};
  if (static_cast<std::size_t>(length) < cognition::kMinimumDigestLength) return {};
  raise(PyExc_TypeError,
        std::string("hash() returned ") + type_name(result.get()) + ", expected str");
}

// ---------------------------------------------------------------------------------------------
// ThoughtLocker

struct LockerObject {
  PyObject ob_base;  // PyObject_HEAD
  PyObject* dict;
  PyObject* weakrefs;
};

// tp_init receives a tuple and a dictionary; laid out as a vectorcall, they go through the
// parser every method uses.
template <std::size_t N>
bool parse_classic(const Parameters<N>& parameters, PyObject* args, PyObject* kwargs,
                   std::array<PyObject*, N>& out) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  std::vector<PyObject*> stack(static_cast<std::size_t>(positional + keywords));
  for (Py_ssize_t i = 0; i < positional; ++i) stack[i] = PyTuple_GET_ITEM(args, i);
  Object kwnames;
  if (keywords > 0) {
    kwnames = check(PyTuple_New(keywords));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (Py_ssize_t k = 0; PyDict_Next(kwargs, &position, &key, &value); ++k) {
      PyTuple_SET_ITEM(kwnames.get(), k, Py_NewRef(key));
      stack[positional + k] = value;
    }
  }
  return parameters.parse(stack.data(), positional, kwnames.get(), out);
}

int locker_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const Parameters<1> parameters{"ThoughtLocker", {"salts"}, 0};
  PyObject* done = capture([&]() -> Object {
    std::array<PyObject*, 1> arguments;
    if (!parse_classic(parameters, args, kwargs, arguments)) throw PythonError{};
    PyObject* salts = arguments[0] != nullptr ? arguments[0] : Py_None;
    if (!expect_optional_dict(salts, "ThoughtLocker", "salts")) throw PythonError{};
    if (salts == Py_None || PyDict_GET_SIZE(salts) == 0) {
      raise(PyExc_ValueError, kEmptySaltsMessage);
    }
    Object hash_crypto = call(g_hash_crypto_class.lookup().get(), {});
    set_attribute(self, g_constants.hash_crypto, hash_crypto.get());
    Object user_weight = call(g_user_weight_class.lookup().get(), {});
    set_attribute(self, g_constants.user_weight, user_weight.get());
    set_attribute(self, g_constants.host_imprint_attribute, Py_None);
    set_attribute(self, g_constants.weight_params_attribute, Py_None);
    set_attribute(self, g_constants.salts_attribute, salts);
    return Object::borrow(Py_None);
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return 0;
}

// The record of the storage model, built with its sixteen keywords in their order.
Object build_record(PyObject* cognition_rule, PyObject* agent_uuid, PyObject* weight_params,
                    PyObject* extract_account, PyObject* extract_password,
                    PyObject* hardware_hash) {
  Object current_time =
      call(get_attribute(g_time_module.lookup().get(), g_constants.time).get(), {});
  Object record_class = g_record_capsule_class.lookup();
  Object uuid = call(get_attribute(g_uuid_module.lookup().get(), g_constants.uuid4).get(), {});
  Object unit_id = check(PyObject_Str(uuid.get()));
  Object info_type = get_attribute(cognition_rule, g_constants.info_type);
  Object info_owner = get_attribute(cognition_rule, g_constants.info_owner);
  Object content = get_attribute(cognition_rule, g_constants.content);
  Object metadata = check(PyDict_New());
  Object rule_id = get_attribute(cognition_rule, g_constants.rule_id);
  Object weight_version =
      get_or(weight_params, g_constants.version_key, g_constants.default_version);
  if (PyDict_SetItem(metadata.get(), g_constants.cognition_rule_id, rule_id.get()) < 0 ||
      PyDict_SetItem(metadata.get(), g_constants.weight_version, weight_version.get()) < 0) {
    throw PythonError{};
  }
  Object diff1 = get_attribute(cognition_rule, g_constants.diff1);
  Object diff2 = get_attribute(cognition_rule, g_constants.diff2);
  Object diff3 = get_attribute(cognition_rule, g_constants.diff3);
  Object ext_fields = get_attribute(cognition_rule, g_constants.ext_fields);
  PyObject* values[] = {
      unit_id.get(),      g_constants.default_version,
      extract_account,    extract_password,
      hardware_hash,      info_type.get(),
      info_owner.get(),   content.get(),
      current_time.get(), current_time.get(),
      agent_uuid,         metadata.get(),
      diff1.get(),        diff2.get(),
      diff3.get(),        ext_fields.get(),
  };
  static_assert(std::size(values) == 16);
  return check(PyObject_Vectorcall(record_class.get(), values, 0, g_constants.record_keywords));
}

PyObject* encrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<2> parameters{"encrypt", {"cognition_rule", "agent_uuid"}, 1};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      (arguments[1] != nullptr && !expect_str(arguments[1], "encrypt", "agent_uuid"))) {
    return nullptr;
  }
  PyObject* cognition_rule = arguments[0];
  return capture([&] {
    Object agent_uuid =
        arguments[1] != nullptr ? Object::borrow(arguments[1]) : check(PyUnicode_New(0, 0));
    Object host_imprint = call_method(self, g_constants.collect_host_imprint, {});
    Object weight_params = call_method(self, g_constants.get_weight_params, {});
    Object hardware_hash =
        call_method(self, g_constants.calculate_hardware_hash, {host_imprint.get()});
    Object credentials = call_method(self, g_constants.derive_credentials,
                                     {cognition_rule, host_imprint.get(), weight_params.get()});
    auto [extract_account, extract_password] = unpack<2>(credentials.get());
    return build_record(cognition_rule, agent_uuid.get(), weight_params.get(),
                        extract_account.get(), extract_password.get(), hardware_hash.get());
  });
}

PyObject* verify(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Parameters<2> parameters{"verify", {"storage_unit", "cognition_rule"}};
  std::array<PyObject*, 2> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  PyObject* storage_unit = arguments[0];
  PyObject* cognition_rule = arguments[1];
  return capture([&] {
    Object host_imprint = call_method(self, g_constants.collect_host_imprint, {});
    Object weight_params = call_method(self, g_constants.get_weight_params, {});
    Object credentials = call_method(self, g_constants.derive_credentials,
                                     {cognition_rule, host_imprint.get(), weight_params.get()});
    auto [expected_account, expected_password] = unpack<2>(credentials.get());
    Object expected_hardware_hash =
        call_method(self, g_constants.calculate_hardware_hash, {host_imprint.get()});
    // `a == b and c == d and e == f`: the first false comparison is the answer.
    const std::pair<PyObject*, PyObject*> comparisons[] = {
        {g_constants.extract_account, expected_account.get()},
        {g_constants.extract_password, expected_password.get()},
        {g_constants.hardware_hash, expected_hardware_hash.get()},
    };
    Object outcome;
    for (const auto& [name, expected] : comparisons) {
      Object stored = get_attribute(storage_unit, name);
      outcome = check(PyObject_RichCompare(stored.get(), expected, Py_EQ));
      const int holds = PyObject_IsTrue(outcome.get());
      if (holds < 0) throw PythonError{};
      if (holds == 0) break;
    }
    return outcome;
  });
}

PyObject* collect_host_imprint(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const Parameters<0> parameters{"_collect_host_imprint", {}};
  std::array<PyObject*, 0> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  return Py_NewRef(g_constants.host_imprint);
}

PyObject* get_weight_params(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  static const Parameters<0> parameters{"_get_weight_params", {}};
  std::array<PyObject*, 0> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  return capture([&] {
    Object weight_params = get_attribute(self, g_constants.weight_params_attribute);
    if (weight_params.get() == Py_None) {
      Object user_weight = get_attribute(self, g_constants.user_weight);
      weight_params = call_method(user_weight.get(), g_constants.get_weight, {});
      set_attribute(self, g_constants.weight_params_attribute, weight_params.get());
    }
    // The weights' own "salts" win; the constructor's fill the key only when it is missing.
    const int has_salts = PySequence_Contains(weight_params.get(), g_constants.salts_key);
    if (has_salts < 0) throw PythonError{};
    if (has_salts == 0) {
      Object salts = get_attribute(self, g_constants.salts_attribute);
      if (salts.get() != Py_None &&
          PyObject_SetItem(weight_params.get(), g_constants.salts_key, salts.get()) < 0) {
        throw PythonError{};
      }
    }
    if (!PyDict_CheckExact(weight_params.get())) {
      raise(PyExc_TypeError, std::string("Expected dict, got ") + type_name(weight_params.get()));
    }
    return weight_params;
  });
}

PyObject* calculate_hardware_hash(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static const Parameters<1> parameters{"_calculate_hardware_hash", {"host_imprint"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "_calculate_hardware_hash", "host_imprint")) {
    return nullptr;
  }
  return capture([&] {
    Object hash_crypto = get_attribute(self, g_constants.hash_crypto);
    return call_method(hash_crypto.get(), g_constants.hash, {arguments[0]});
  });
}

PyObject* derive_credentials(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const Parameters<3> parameters{"_derive_credentials",
                                        {"cognition_rule", "host_imprint", "weight_params"}};
  std::array<PyObject*, 3> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[1], "_derive_credentials", "host_imprint") ||
      !expect_dict(arguments[2], "_derive_credentials", "weight_params")) {
    return nullptr;
  }
  PyObject* cognition_rule = arguments[0];
  PyObject* weight_params = arguments[2];
  return capture([&] {
    const Utf8 host_imprint(arguments[1]);
    // Held while str() runs, which may change the dictionary.
    Object dimensions =
        Object::borrow(PyDict_GetItemWithError(weight_params, g_constants.dimensions_key));
    if (!dimensions && PyErr_Occurred()) throw PythonError{};
    Object weight_str = dimensions ? check(PyObject_Str(dimensions.get())) : Object();
    const std::string weight_text = weight_str ? std::string(Utf8(weight_str.get()).view())
                                               : std::string(cognition::kDefaultWeightText);
    const cognition::Salts salts = read_salts(weight_params);

    const auto read_field = [&](cognition::RuleField field, int ext_index) {
      PyObject* name = nullptr;
      switch (field) {
        case cognition::RuleField::rule_type:
          name = g_constants.rule_type;
          break;
        case cognition::RuleField::info_owner:
          name = g_constants.info_owner;
          break;
        case cognition::RuleField::diff1:
          name = g_constants.diff1;
          break;
        case cognition::RuleField::diff2:
          name = g_constants.diff2;
          break;
        case cognition::RuleField::diff3:
          name = g_constants.diff3;
          break;
        case cognition::RuleField::ext_field: {
          Object index = check(PyLong_FromLong(ext_index));
          return field_value(
              call_method(cognition_rule, g_constants.get_ext_field, {index.get()}).get());
        }
      }
      return field_value(get_attribute(cognition_rule, name).get());
    };
    const auto digest = [&](std::string_view utf8) { return hash_for_derivation(self, utf8); };
    const auto read_digit = [](std::string_view character) {
      return call_safe_int_small(g_safe_int, character);
    };
    const cognition::Credentials credentials = cognition::derive_credentials(
        read_field, host_imprint.view(), weight_text, salts, digest, read_digit);
    return text_tuple({credentials.extract_account, credentials.extract_password});
  });
}

int locker_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(reinterpret_cast<LockerObject*>(self)->dict);
  return 0;
}

int locker_clear(PyObject* self) {
  Py_CLEAR(reinterpret_cast<LockerObject*>(self)->dict);
  return 0;
}

void locker_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  if (reinterpret_cast<LockerObject*>(self)->weakrefs != nullptr) PyObject_ClearWeakRefs(self);
  locker_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef g_locker_methods[] = {
    function_entry("encrypt", encrypt,
                   "encrypt($self, /, cognition_rule, agent_uuid='')\n--\n\n"
                   "加密认知规则为存储单元\n\n"
                   "功能: 派生提取账号、提取密码与硬件哈希, 与明文的信息类型、所有者、内容一起"
                   "构造存储模型的RecordCapsule; 各步骤经实例调用(_collect_host_imprint、"
                   "_get_weight_params、_calculate_hardware_hash、_derive_credentials)。\n"
                   "入参: cognition_rule (CognitionRule) 认知规则; agent_uuid (str) 智能体UUID, "
                   "默认空文本。\n"
                   "出参: RecordCapsule 存储模型的记录(新UUID, 创建与更新时间为同一时刻)。\n"
                   "异常: TypeError agent_uuid不是文本; ValueError 哈希计算失败; "
                   "协作者与safe_int的异常原样抛出。"),
    function_entry("verify", verify,
                   "verify($self, /, storage_unit, cognition_rule)\n--\n\n"
                   "验证存储单元与认知规则是否匹配\n\n"
                   "功能: 重新派生提取账号、提取密码与硬件哈希, 依次与存储单元中的值做区分"
                   "大小写的比较, 第一个不相等即返回。\n"
                   "入参: storage_unit (RecordCapsule) 存储的记录; "
                   "cognition_rule (CognitionRule) 认知规则。\n"
                   "出参: bool 三个值全部一致时为True。\n"
                   "异常: ValueError 哈希计算失败; 协作者与safe_int的异常原样抛出。"),
    function_entry("_collect_host_imprint", collect_host_imprint,
                   "_collect_host_imprint($self, /)\n--\n\n"
                   "采集硬件指纹文本\n\n"
                   "功能: 返回以\"|\"连接的CPU序列号、磁盘ID、主板序列号; 本版本为三个占位项。\n"
                   "入参: 无。\n"
                   "出参: str 硬件指纹文本。\n"
                   "异常: TypeError 传入了参数。"),
    function_entry("_get_weight_params", get_weight_params,
                   "_get_weight_params($self, /)\n--\n\n"
                   "获取权重参数\n\n"
                   "功能: 首次调用时从user_weight.get_weight()取得并缓存; 缺少\"salts\"键且"
                   "构造时的动态盐不为None时, 将其写入该字典。\n"
                   "入参: 无。\n"
                   "出参: Dict[str, Any] 缓存的权重参数字典。\n"
                   "异常: TypeError 权重参数不是dict; get_weight的异常原样抛出。"),
    function_entry("_calculate_hardware_hash", calculate_hardware_hash,
                   "_calculate_hardware_hash($self, /, host_imprint)\n--\n\n"
                   "计算硬件哈希\n\n"
                   "功能: 以hash_crypto.hash计算硬件指纹文本的哈希。\n"
                   "入参: host_imprint (str) 硬件指纹文本。\n"
                   "出参: str 哈希服务返回的哈希。\n"
                   "异常: TypeError host_imprint不是文本; 哈希服务的异常原样抛出。"),
    function_entry("_derive_credentials", derive_credentials,
                   "_derive_credentials($self, /, cognition_rule, host_imprint, weight_params)"
                   "\n--\n\n"
                   "派生提取账号与提取密码\n\n"
                   "功能: 将规则类型、磁盘ID、所有者、三个差异字段与三十个扩展字段按权重位与"
                   "动态盐重复后拼接并哈希, 再按权重位与动态盐截取账号与密码。\n"
                   "入参: cognition_rule (CognitionRule) 认知规则; host_imprint (str) 硬件指纹"
                   "文本; weight_params (Dict[str, Any]) 权重参数。\n"
                   "出参: tuple (extract_account, extract_password)。\n"
                   "异常: ValueError 哈希为空或不足64个字符(\"哈希计算失败\"); "
                   "TypeError 参数类型错误; safe_int与协作者的异常原样抛出。"),
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef g_locker_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(LockerObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(LockerObject, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef g_locker_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_locker_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("ThoughtLocker(salts=None)\n--\n\n"
                       "认知信息加密器\n\n"
                       "功能: 将认知规则转换为轻量存储单元: 仅提取账号、提取密码与硬件哈希经哈希"
                       "派生, 信息类型、所有者与内容保持明文; 并可重新派生以验证存储单元。"
                       "实例属性 hash_crypto、user_weight、_host_imprint、_weight_params、_salts "
                       "在调用时读取, 子类可替换任一方法。\n"
                       "入参: salts (Optional[Dict[str, int]]) 动态盐字典(salt1…salt10), 按引用"
                       "保存。\n"
                       "出参: ThoughtLocker 实例。\n"
                       "异常: ValueError 动态盐为None或空字典; TypeError salts不是dict或None; "
                       "HashCrypto、UserWeight构造的异常原样抛出。")},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void*>(locker_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(locker_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(locker_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(locker_clear)},
    {Py_tp_methods, g_locker_methods},
    {Py_tp_members, g_locker_members},
    {Py_tp_getset, g_locker_getset},
    {0, nullptr},
};

PyType_Spec g_locker_spec = {
    "vyr.domain.crypto_layer.thought_lock.ThoughtLocker",          sizeof(LockerObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, g_locker_slots,
};

// ---------------------------------------------------------------------------------------------
// Module

bool make_constants() {
  Constants& c = g_constants;
  const std::pair<PyObject**, const char*> names[] = {
      {&c.hash_crypto, "hash_crypto"},
      {&c.user_weight, "user_weight"},
      {&c.host_imprint_attribute, "_host_imprint"},
      {&c.weight_params_attribute, "_weight_params"},
      {&c.salts_attribute, "_salts"},
      {&c.hash, "hash"},
      {&c.get_weight, "get_weight"},
      {&c.get, "get"},
      {&c.salts_key, "salts"},
      {&c.dimensions_key, "dimensions"},
      {&c.version_key, "version"},
      {&c.default_version, "1.0"},
      {&c.collect_host_imprint, "_collect_host_imprint"},
      {&c.get_weight_params, "_get_weight_params"},
      {&c.calculate_hardware_hash, "_calculate_hardware_hash"},
      {&c.derive_credentials, "_derive_credentials"},
      {&c.rule_type, "rule_type"},
      {&c.info_type, "info_type"},
      {&c.info_owner, "info_owner"},
      {&c.content, "content"},
      {&c.rule_id, "rule_id"},
      {&c.diff1, "diff1"},
      {&c.diff2, "diff2"},
      {&c.diff3, "diff3"},
      {&c.ext_fields, "ext_fields"},
      {&c.get_ext_field, "get_ext_field"},
      {&c.extract_account, "extract_account"},
      {&c.extract_password, "extract_password"},
      {&c.hardware_hash, "hardware_hash"},
      {&c.uuid4, "uuid4"},
      {&c.time, "time"},
      {&c.cognition_rule_id, "cognition_rule_id"},
      {&c.weight_version, "weight_version"},
      {&c.salt_keys[0], "salt1"},
      {&c.salt_keys[1], "salt2"},
      {&c.salt_keys[2], "salt3"},
      {&c.salt_keys[3], "salt4"},
      {&c.salt_keys[4], "salt5"},
      {&c.salt_keys[5], "salt6"},
      {&c.salt_keys[6], "salt7"},
      {&c.salt_keys[7], "salt8"},
      {&c.salt_keys[8], "salt9"},
      {&c.salt_keys[9], "salt10"},
  };
  for (const auto& [slot, text] : names) {
    *slot = PyUnicode_InternFromString(text);
    if (*slot == nullptr) return false;
  }
  c.host_imprint = PyUnicode_FromStringAndSize(
      cognition::kHostImprint.data(), static_cast<Py_ssize_t>(cognition::kHostImprint.size()));
  c.one = PyLong_FromLong(1);
  // Interned, so that the record's constructor matches its keywords by identity.
  static const char* const kRecordKeywords[] = {
      "unit_id",    "version", "extract_account", "extract_password", "hardware_hash", "info_type",
      "info_owner", "content", "created_at",      "updated_at",       "agent_uuid",    "metadata",
      "diff1",      "diff2",   "diff3",           "ext_fields"};
  c.record_keywords = PyTuple_New(std::size(kRecordKeywords));
  if (c.record_keywords == nullptr) return false;
  for (std::size_t i = 0; i < std::size(kRecordKeywords); ++i) {
    PyObject* keyword = PyUnicode_InternFromString(kRecordKeywords[i]);
    if (keyword == nullptr) return false;
    PyTuple_SET_ITEM(c.record_keywords, static_cast<Py_ssize_t>(i), keyword);
  }
  return c.host_imprint != nullptr && c.one != nullptr && c.record_keywords != nullptr;
}

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.thought_lock",
    "认知信息加密器模块\n\n"
    "功能: 提供ThoughtLocker, 将认知规则转换为存储模型的轻量记录(仅账号、密码与硬件哈希"
    "为派生的哈希值), 并可重新派生以验证记录。\n"
    "入参: 无(模块); 加载时导入HashCrypto、UserWeight、CognitionRule、存储模型的"
    "RecordCapsule与本包utils的safe_int。\n"
    "出参: ThoughtLocker 类。\n"
    "异常: ImportError 协作者缺失时加载失败。",
    nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_thought_lock() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  PyObject* m = module.get();
  const bool imported = import_module_into(m, "uuid") && import_module_into(m, "time") &&
                        import_into(m, "typing", "Dict") && import_into(m, "typing", "Any") &&
                        import_into(m, "typing", "Optional") &&
                        import_into(m, "vyr.core.crypto.hash_crypto", "HashCrypto") &&
                        import_into(m, "vyr.core.weight.user_weight", "UserWeight") &&
                        import_into(m, "vyr.models.cognition_model", "CognitionRule") &&
                        import_into(m, "vyr.models.storage_model", "RecordCapsule") &&
                        import_into(m, "vyr.domain.crypto_layer.utils", "safe_int");
  if (!imported || !make_constants()) return nullptr;
  PyObject* locker_type = PyType_FromModuleAndSpec(m, &g_locker_spec, nullptr);
  if (locker_type == nullptr) return nullptr;
  if (PyModule_AddObject(m, "ThoughtLocker", locker_type) < 0) {
    Py_DECREF(locker_type);
    return nullptr;
  }
  if (!g_safe_int.bind(m, "safe_int") || !g_hash_crypto_class.bind(m, "HashCrypto") ||
      !g_user_weight_class.bind(m, "UserWeight") ||
      !g_record_capsule_class.bind(m, "RecordCapsule") || !g_uuid_module.bind(m, "uuid") ||
      !g_time_module.bind(m, "time")) {
    return nullptr;
  }
  return module.release();
}
