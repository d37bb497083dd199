// vyr.domain.crypto_layer.thought_lock: the cognition encryptor, ThoughtLocker.
//
// The class behaves as a plain Python class would: its attributes live in the instance
// dictionary and are read at each call, the methods call one another through the instance (so a
// subclass or an instance attribute replaces them), and the collaborators, safe_int, uuid and
// time are module globals looked up at each call.
#include "_binding/binding.h"
#include "_binding/plain_class.h"
#include "vyr/cognition.h"

namespace {

using namespace vyr::binding;
namespace cognition = vyr::cognition;

// Interned names the class reads and calls, held by the module's state in this order. A use
// names the text itself, `state["hash"]`, which Name turns into its slot while compiling: a text
// missing from the table does not compile, so no name can point at another's slot.
constexpr auto kNames = std::to_array<std::string_view>({
    "hash_crypto",
    "user_weight",
    "_host_imprint",
    "_weight_params",
    "_salts",
    "hash",
    "get_weight",
    "get",
    "salts",
    "dimensions",
    "version",
    "1.0",
    "_collect_host_imprint",
    "_get_weight_params",
    "_calculate_hardware_hash",
    "_derive_credentials",
    "rule_type",
    "info_type",
    "info_owner",
    "content",
    "rule_id",
    "diff1",
    "diff2",
    "diff3",
    "ext_fields",
    "get_ext_field",
    "extract_account",
    "extract_password",
    "hardware_hash",
    "uuid4",
    "time",
    "cognition_rule_id",
    "weight_version",
});

struct Name {
  // Implicit, so that a literal is the name: `state["get"]`.
  template <std::size_t Size>
  consteval Name(const char (&text)[Size]) : slot(slot_of({text, Size - 1})) {}

  static consteval std::size_t slot_of(std::string_view text) {
    for (std::size_t slot = 0; slot < kNames.size(); ++slot) {
      if (kNames[slot] == text) return slot;
    }
    throw "not one of kNames";  // reached only while compiling, where it is an error
  }

  std::size_t slot;
};

// The storage record's sixteen keywords, in the order the record is built with them.
constexpr std::array<const char*, 16> kRecordKeywords = {
    "unit_id",    "version", "extract_account", "extract_password", "hardware_hash", "info_type",
    "info_owner", "content", "created_at",      "updated_at",       "agent_uuid",    "metadata",
    "diff1",      "diff2",   "diff3",           "ext_fields"};

struct State {
  PyObject* locker_class;  // ThoughtLocker
  PyObject* host_imprint;  // the fingerprint text
  // The record's keywords as interned str, so that its constructor matches them by identity.
  // Kept here rather than for the process: a fresh import builds its own.
  PyObject* record_keywords;
  std::array<PyObject*, kNames.size()> names;
  LateName safe_int;
  LateName hash_crypto_class;
  LateName user_weight_class;
  LateName record_capsule_class;
  LateName uuid_module;
  LateName time_module;

  PyObject* operator[](Name name) const noexcept { return names[name.slot]; }

  template <class Visit>
  void references(Visit&& visit) {
    visit(locker_class);
    visit(host_imprint);
    visit(record_keywords);
    for (PyObject*& name : names) visit(name);
    safe_int.references(visit);
    hash_crypto_class.references(visit);
    user_weight_class.references(visit);
    record_capsule_class.references(visit);
    uuid_module.references(visit);
    time_module.references(visit);
  }
};

// This module's definition (g_module's, below), through which the slots find the state of an
// instance's class.
PyModuleDef* definition() noexcept;

HeldState<State> state_of_instance(PyObject* self) {
  return instance_state<State>(self, definition());
}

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
Object get_or(const State& state, PyObject* mapping, PyObject* key, PyObject* fallback) {
  if (PyDict_CheckExact(mapping)) {
    PyObject* value = PyDict_GetItemWithError(mapping, key);
    if (value == nullptr && PyErr_Occurred()) throw PythonError{};
    return Object::borrow(value != nullptr ? value : fallback);
  }
  return call_method(mapping, state["get"], {key, fallback});
}

// dict[key] held, or empty when absent.
Object dict_item(PyObject* dict, PyObject* key) {
  Object value = Object::borrow(PyDict_GetItemWithError(dict, key));
  if (!value && PyErr_Occurred()) throw PythonError{};
  return value;
}

// self.hash_crypto.hash(text) for the derivation: a result that is not text counts as too short
// when it is false or shorter than a digest, and is refused otherwise.
std::string hash_for_derivation(const State& state, PyObject* self, std::string_view utf8) {
  Object hash_crypto = get_attribute(self, state["hash_crypto"]);
  // The combined text and its digest are secrets: wiped once the service is done with them.
  const SecretStr text(to_str(utf8));
  const SecretStr result(call_method(hash_crypto.get(), state["hash"], {text.get()}));
  if (PyUnicode_Check(result.get())) return std::string(Utf8(result.get()).view());
  if (!is_true(result.get())) return {};
  const Py_ssize_t length = PyObject_Length(result.get());
  if (length < 0) throw PythonError{};
  if (static_cast<std::size_t>(length) < vyr::kDigestLength) return {};
  raise(PyExc_TypeError,
        std::string("hash() returned ") + type_name(result.get()) + ", expected str");
}

// ---------------------------------------------------------------------------------------------
// ThoughtLocker

Signature<1> kThoughtLocker{"ThoughtLocker", {{{"salts", Rule::optional_dict, "None"}}}, 0};
Signature<2> kEncrypt{
    "encrypt", {{{"cognition_rule", Rule::object}, {"agent_uuid", Rule::str, "''"}}}, 1};
Signature<2> kVerify{"verify",
                     {{{"storage_unit", Rule::object}, {"cognition_rule", Rule::object}}}};
Signature<0> kCollectHostImprint{"_collect_host_imprint", {}};
Signature<0> kGetWeightParams{"_get_weight_params", {}};
Signature<1> kCalculateHardwareHash{"_calculate_hardware_hash", {{{"host_imprint", Rule::str}}}};
Signature<3> kDeriveCredentials{"_derive_credentials",
                                {{{"cognition_rule", Rule::object},
                                  {"host_imprint", Rule::str},
                                  {"weight_params", Rule::dict}}}};

int locker_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments<1> in;
  if (!parse_tuple_call(kThoughtLocker, args, kwargs, in)) return -1;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    Object salts = Object::borrow(in[0] != nullptr ? in[0] : Py_None);
    if (salts.get() == Py_None || PyDict_GET_SIZE(salts.get()) == 0) {
      raise(PyExc_ValueError, cognition::kEmptySaltsMessage);
    }
    Object hash_crypto = call(state.hash_crypto_class.lookup().get(), {});
    set_attribute(self, state["hash_crypto"], hash_crypto.get());
    Object user_weight = call(state.user_weight_class.lookup().get(), {});
    set_attribute(self, state["user_weight"], user_weight.get());
    set_attribute(self, state["_host_imprint"], Py_None);
    set_attribute(self, state["_weight_params"], Py_None);
    set_attribute(self, state["_salts"], salts.get());
  });
}

// The record of the storage model, built with its sixteen keywords in their order.
Object build_record(const State& state, PyObject* cognition_rule, PyObject* agent_uuid,
                    PyObject* weight_params, PyObject* extract_account, PyObject* extract_password,
                    PyObject* hardware_hash) {
  Object current_time =
      call(get_attribute(state.time_module.lookup().get(), state["time"]).get(), {});
  Object record_class = state.record_capsule_class.lookup();
  Object uuid = call(get_attribute(state.uuid_module.lookup().get(), state["uuid4"]).get(), {});
  Object unit_id = check(PyObject_Str(uuid.get()));
  Object info_type = get_attribute(cognition_rule, state["info_type"]);
  Object info_owner = get_attribute(cognition_rule, state["info_owner"]);
  Object content = get_attribute(cognition_rule, state["content"]);
  Object metadata = check(PyDict_New());
  Object rule_id = get_attribute(cognition_rule, state["rule_id"]);
  Object weight_version = get_or(state, weight_params, state["version"], state["1.0"]);
  if (PyDict_SetItem(metadata.get(), state["cognition_rule_id"], rule_id.get()) < 0 ||
      PyDict_SetItem(metadata.get(), state["weight_version"], weight_version.get()) < 0) {
    throw PythonError{};
  }
  Object diff1 = get_attribute(cognition_rule, state["diff1"]);
  Object diff2 = get_attribute(cognition_rule, state["diff2"]);
  Object diff3 = get_attribute(cognition_rule, state["diff3"]);
  Object ext_fields = get_attribute(cognition_rule, state["ext_fields"]);
  PyObject* values[] = {
      unit_id.get(),      state["1.0"],       extract_account,  extract_password,
      hardware_hash,      info_type.get(),    info_owner.get(), content.get(),
      current_time.get(), current_time.get(), agent_uuid,       metadata.get(),
      diff1.get(),        diff2.get(),        diff3.get(),      ext_fields.get(),
  };
  static_assert(std::size(values) == kRecordKeywords.size());
  return check(PyObject_Vectorcall(record_class.get(), values, 0, state.record_keywords));
}

PyObject* encrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<2> in;
  if (!kEncrypt.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    PyObject* cognition_rule = in[0];
    Object agent_uuid = in[1] != nullptr ? Object::borrow(in[1]) : check(PyUnicode_New(0, 0));
    Object host_imprint = call_method(self, state["_collect_host_imprint"], {});
    Object weight_params = call_method(self, state["_get_weight_params"], {});
    Object hardware_hash =
        call_method(self, state["_calculate_hardware_hash"], {host_imprint.get()});
    Object credentials = call_method(self, state["_derive_credentials"],
                                     {cognition_rule, host_imprint.get(), weight_params.get()});
    auto [extract_account, extract_password] = unpack<2>(credentials.get());
    return build_record(state, cognition_rule, agent_uuid.get(), weight_params.get(),
                        extract_account.get(), extract_password.get(), hardware_hash.get());
  });
}

PyObject* verify(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<2> in;
  if (!kVerify.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    PyObject* storage_unit = in[0];
    PyObject* cognition_rule = in[1];
    Object host_imprint = call_method(self, state["_collect_host_imprint"], {});
    Object weight_params = call_method(self, state["_get_weight_params"], {});
    Object credentials = call_method(self, state["_derive_credentials"],
                                     {cognition_rule, host_imprint.get(), weight_params.get()});
    auto [expected_account, expected_password] = unpack<2>(credentials.get());
    Object expected_hardware_hash =
        call_method(self, state["_calculate_hardware_hash"], {host_imprint.get()});
    // `a == b and c == d and e == f`: the first false comparison is the answer. Each stored value
    // is read only when the comparison before it held, as that expression reads them; two exact
    // str compare in constant time.
    const struct {
      Name name;
      PyObject* expected;
    } comparisons[] = {
        {"extract_account", expected_account.get()},
        {"extract_password", expected_password.get()},
        {"hardware_hash", expected_hardware_hash.get()},
    };
    Object outcome;
    for (const auto& [name, expected] : comparisons) {
      Object stored = get_attribute(storage_unit, state[name]);
      outcome = secret_equal(stored.get(), expected);
      if (!is_true(outcome.get())) break;
    }
    return outcome;
  });
}

PyObject* collect_host_imprint(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  Arguments<0> in;
  if (!kCollectHostImprint.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    return Object::borrow(held.state().host_imprint);
  });
}

PyObject* get_weight_params(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  Arguments<0> in;
  if (!kGetWeightParams.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    Object weight_params = get_attribute(self, state["_weight_params"]);
    if (weight_params.get() == Py_None) {
      Object user_weight = get_attribute(self, state["user_weight"]);
      weight_params = call_method(user_weight.get(), state["get_weight"], {});
      set_attribute(self, state["_weight_params"], weight_params.get());
    }
    // The weights' own "salts" win; the constructor's fill the key only when it is missing.
    const int has_salts = PySequence_Contains(weight_params.get(), state["salts"]);
    if (has_salts < 0) throw PythonError{};
    if (has_salts == 0) {
      Object salts = get_attribute(self, state["_salts"]);
      if (salts.get() != Py_None &&
          PyObject_SetItem(weight_params.get(), state["salts"], salts.get()) < 0) {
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
  Arguments<1> in;
  if (!kCalculateHardwareHash.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    Object hash_crypto = get_attribute(self, state["hash_crypto"]);
    return call_method(hash_crypto.get(), state["hash"], {in[0]});
  });
}

// The rule's fields as the derivation reads them, and the interpreter's own operations for what
// the core does not answer for: every value that is not text (a field, a product) stays held
// here for the call, under the handle the core knows it by.
class RuleReader {
 public:
  // The rule's attribute that holds `field`; for ext_field, the method that reads one by index.
  static Name read_through(cognition::RuleField field) {
    using cognition::RuleField;
    switch (field) {
      case RuleField::rule_type:
        return "rule_type";
      case RuleField::info_owner:
        return "info_owner";
      case RuleField::diff1:
        return "diff1";
      case RuleField::diff2:
        return "diff2";
      case RuleField::diff3:
        return "diff3";
      case RuleField::ext_field:
        break;
    }
    return "get_ext_field";
  }

  RuleReader(const State& state, PyObject* rule, const CognitionSalts& salts, PyObject* weight_str,
             std::string_view weight_text)
      : state_(state),
        rule_(rule),
        salts_(salts),
        weight_str_(weight_str),
        weight_text_(weight_text) {}

  // A field: absent when it tests false; text when the rule may treat it as text (a value it
  // multiplies only when exactly a str: any other, a subclass included, is multiplied by the
  // interpreter); anything else held.
  cognition::FieldValue read(cognition::RuleField field, int ext_index) {
    using cognition::RuleField;
    Object value;
    if (field == RuleField::ext_field) {
      Object index = check(PyLong_FromLong(ext_index));
      value = call_method(rule_, state_[read_through(field)], {index.get()});
    } else {
      value = get_attribute(rule_, state_[read_through(field)]);
    }
    if (!is_true(value.get())) return cognition::FieldValue::absent();
    const bool multiplied = field != RuleField::info_owner;
    if (multiplied ? PyUnicode_CheckExact(value.get()) : PyUnicode_Check(value.get())) {
      const Utf8 text(value.get());
      return cognition::FieldValue::of(text.view());
    }
    return cognition::FieldValue::other(held_.hold(std::move(value)));
  }

  cognition::Operations operations() {
    cognition::Operations operations;
    operations.multiply = [this](const cognition::FieldValue& value, const cognition::Salt& salt,
                                 int salt_number) { return multiply(value, salt, salt_number); };
    operations.length_reaches = [this](std::size_t length, int salt_number) {
      return length_reaches(length, salt_number);
    };
    operations.character_at = [this](int salt_number) { return character_at(salt_number); };
    // The interpreter's own `-salt` and slice bound conversion.
    operations.tail_length = [this](int salt_number) {
      return slice_tail_salt(Object::borrow(salts_.object(salt_number)));
    };
    operations.join_failure = [this](std::size_t item, std::size_t handle) {
      held_.join_failure(item, handle);
    };
    return operations;
  }

 private:
  // `value * multiplier` with the interpreter's `*`: salt `salt_number`, or the rule type's count.
  cognition::FieldValue multiply(const cognition::FieldValue& value, const cognition::Salt& salt,
                                 int salt_number) {
    Object left = value.kind == cognition::FieldValue::Kind::text
                      ? to_str(value.text)
                      : Object::borrow(held_[value.handle]);
    Object right = salt_number == 0 ? check(PyLong_FromLongLong(salt.integer))
                                    : Object::borrow(salts_.object(salt_number));
    return held_.part(check(PyNumber_Multiply(left.get(), right.get())));
  }

  // `len(weight_str) >= salt`
  bool length_reaches(std::size_t length, int salt_number) {
    Object length_object = check(PyLong_FromSize_t(length));
    Object result =
        check(PyObject_RichCompare(length_object.get(), salts_.object(salt_number), Py_GE));
    return is_true(result.get());
  }

  // `weight_str[salt - 1]`, on the weight's text as a str of its own.
  std::string character_at(int salt_number) {
    Object one = check(PyLong_FromLong(1));
    Object index = check(PyNumber_Subtract(salts_.object(salt_number), one.get()));
    Object weight = weight_str_ != nullptr && PyUnicode_CheckExact(weight_str_)
                        ? Object::borrow(weight_str_)
                        : to_str(weight_text_);
    Object character = check(PyObject_GetItem(weight.get(), index.get()));
    return std::string(Utf8(character.get()).view());
  }

  const State& state_;
  PyObject* rule_;  // the caller's argument, alive for the call
  const CognitionSalts& salts_;
  PyObject* weight_str_;  // str(weight), held by the caller; null for the default weight
  std::string_view weight_text_;
  HeldValues held_;
};

PyObject* derive_credentials(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  Arguments<3> in;
  if (!kDeriveCredentials.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] {
    const auto held = state_of_instance(self);
    const State& state = held.state();
    const Utf8 host_imprint(in[1]);
    PyObject* weight_params = in[2];
    // Held while str() runs, which may change the dictionary.
    Object dimensions = dict_item(weight_params, state["dimensions"]);
    Object weight_str = dimensions ? check(PyObject_Str(dimensions.get())) : Object();
    const std::string weight_text = weight_str ? std::string(Utf8(weight_str.get()).view())
                                               : std::string(cognition::kDefaultWeightText);
    Object salts_object = dict_item(weight_params, state["salts"]);
    const CognitionSalts salts(salts_object.get());

    RuleReader rule(state, in[0], salts, weight_str.get(), weight_text);
    const vyr::AccountPassword credentials = cognition::derive_credentials(
        [&](cognition::RuleField field, int ext_index) { return rule.read(field, ext_index); },
        host_imprint.view(), weight_text, salts.values(),
        [&](std::string_view utf8) { return hash_for_derivation(state, self, utf8); },
        [&](std::string_view character) { return call_safe_int_small(state.safe_int, character); },
        rule.operations());
    return text_tuple({credentials.account, credentials.password});
  });
}

PyMethodDef* locker_methods() {
  MethodTable table;
  const char* const self = "self, /";
  add_method(table, kEncrypt, encrypt,
             "加密认知规则为存储单元\n\n"
             "功能: 派生提取账号、提取密码与硬件哈希, 与明文的信息类型、所有者、内容一起"
             "构造存储模型的RecordCapsule; 各步骤经实例调用(_collect_host_imprint、"
             "_get_weight_params、_calculate_hardware_hash、_derive_credentials)。\n"
             "入参: cognition_rule (CognitionRule) 认知规则; agent_uuid (str) 智能体UUID, "
             "默认空文本。\n"
             "出参: RecordCapsule 存储模型的记录(新UUID, 创建与更新时间为同一时刻)。\n"
             "异常: TypeError agent_uuid不是文本; ValueError 哈希计算失败; "
             "协作者与safe_int的异常原样抛出。",
             self);
  add_method(table, kVerify, verify,
             "验证存储单元与认知规则是否匹配\n\n"
             "功能: 重新派生提取账号、提取密码与硬件哈希, 依次与存储单元中的值做区分"
             "大小写的比较, 第一个不相等即返回。\n"
             "入参: storage_unit (RecordCapsule) 存储的记录; "
             "cognition_rule (CognitionRule) 认知规则。\n"
             "出参: bool 三个值全部一致时为True。\n"
             "异常: ValueError 哈希计算失败; 协作者与safe_int的异常原样抛出。",
             self);
  add_method(table, kCollectHostImprint, collect_host_imprint,
             "采集硬件指纹文本\n\n"
             "功能: 返回以\"|\"连接的CPU序列号、磁盘ID、主板序列号; 本版本为三个占位项。\n"
             "入参: 无。\n"
             "出参: str 硬件指纹文本。\n"
             "异常: TypeError 传入了参数。",
             self);
  add_method(table, kGetWeightParams, get_weight_params,
             "获取权重参数\n\n"
             "功能: 首次调用时从user_weight.get_weight()取得并缓存; 缺少\"salts\"键且"
             "构造时的动态盐不为None时, 将其写入该字典。\n"
             "入参: 无。\n"
             "出参: Dict[str, Any] 缓存的权重参数字典。\n"
             "异常: TypeError 权重参数不是dict; get_weight的异常原样抛出。",
             self);
  add_method(table, kCalculateHardwareHash, calculate_hardware_hash,
             "计算硬件哈希\n\n"
             "功能: 以hash_crypto.hash计算硬件指纹文本的哈希。\n"
             "入参: host_imprint (str) 硬件指纹文本。\n"
             "出参: str 哈希服务返回的哈希。\n"
             "异常: TypeError host_imprint不是文本; 哈希服务的异常原样抛出。",
             self);
  add_method(table, kDeriveCredentials, derive_credentials,
             "派生提取账号与提取密码\n\n"
             "功能: 将规则类型、磁盘ID、所有者、三个差异字段与三十个扩展字段按权重位与"
             "动态盐重复后拼接并哈希, 再按权重位与动态盐截取账号与密码。\n"
             "入参: cognition_rule (CognitionRule) 认知规则; host_imprint (str) 硬件指纹"
             "文本; weight_params (Dict[str, Any]) 权重参数。\n"
             "出参: tuple (extract_account, extract_password)。\n"
             "异常: ValueError 哈希为空或不足64个字符(\"哈希计算失败\"); "
             "TypeError 参数类型错误; safe_int与协作者的异常原样抛出。",
             self);
  return table.definitions();
}

// ---------------------------------------------------------------------------------------------
// Module

void describe(MethodTable&) {}

void exec(PyObject* module, State& state) {
  add_import(module, "uuid");
  add_import(module, "time");
  add_import_from(module, "typing", "Dict");
  add_import_from(module, "typing", "Any");
  add_import_from(module, "typing", "Optional");
  add_import_from(module, "vyr.core.crypto.hash_crypto", "HashCrypto");
  add_import_from(module, "vyr.core.weight.user_weight", "UserWeight");
  add_import_from(module, "vyr.models.cognition_model", "CognitionRule");
  add_import_from(module, "vyr.models.storage_model", "RecordCapsule");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");

  for (std::size_t slot = 0; slot < kNames.size(); ++slot) {
    // Each view is of a literal, so its data ends in a NUL.
    state.names[slot] = Py_NewRef(interned(kNames[slot].data()));
  }
  state.host_imprint = to_str(cognition::kHostImprint).release();
  Object keywords = check(PyTuple_New(kRecordKeywords.size()));
  for (std::size_t i = 0; i < kRecordKeywords.size(); ++i) {
    PyTuple_SET_ITEM(keywords.get(), static_cast<Py_ssize_t>(i),
                     Py_NewRef(interned(kRecordKeywords[i])));
  }
  state.record_keywords = keywords.release();

  static PyMethodDef* const methods = locker_methods();
  state.locker_class = add_plain_class(
      module, {"vyr.domain.crypto_layer.thought_lock.ThoughtLocker",
               "ThoughtLocker(salts=None)\n--\n\n"
               "认知信息加密器\n\n"
               "功能: 将认知规则转换为轻量存储单元: 仅提取账号、提取密码与硬件哈希经哈希"
               "派生, 信息类型、所有者与内容保持明文; 并可重新派生以验证存储单元。"
               "实例属性 hash_crypto、user_weight、_host_imprint、_weight_params、_salts "
               "在调用时读取, 子类可替换任一方法。\n"
               "入参: salts (Optional[Dict[str, int]]) 动态盐字典(salt1…salt10), 按引用"
               "保存。\n"
               "出参: ThoughtLocker 实例。\n"
               "异常: ValueError 动态盐为None或空字典; TypeError salts不是dict或None; "
               "HashCrypto、UserWeight构造的异常原样抛出。",
               locker_init, methods});

  state.safe_int.bind_global(module, "safe_int");
  state.hash_crypto_class.bind_global(module, "HashCrypto");
  state.user_weight_class.bind_global(module, "UserWeight");
  state.record_capsule_class.bind_global(module, "RecordCapsule");
  state.uuid_module.bind_global(module, "uuid");
  state.time_module.bind_global(module, "time");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.thought_lock",
    "认知信息加密器模块\n\n"
    "功能: 提供ThoughtLocker, 将认知规则转换为存储模型的轻量记录(仅账号、密码与硬件哈希"
    "为派生的哈希值), 并可重新派生以验证记录。\n"
    "入参: 无(模块); 加载时导入HashCrypto、UserWeight、CognitionRule、存储模型的"
    "RecordCapsule与本包utils的safe_int。\n"
    "出参: ThoughtLocker 类。\n"
    "异常: ImportError 协作者缺失时加载失败。");

PyModuleDef* definition() noexcept { return g_module.definition(); }

}  // namespace

PyMODINIT_FUNC PyInit_thought_lock() { return g_module.init(); }
