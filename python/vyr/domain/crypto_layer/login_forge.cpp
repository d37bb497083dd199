// vyr.domain.crypto_layer.login_forge: derived, query and migration credentials, and the AES
// wrappers that encrypt under a key text.
#include <string>

#include "_binding/binding.h"
#include "_binding/salt_checks.h"
#include "vyr/collaborators.h"
#include "vyr/digest.h"
#include "vyr/login_rules.h"
#include "vyr/salts.h"
#include "vyr/text.h"

namespace {

using namespace vyr::binding;
namespace login = vyr::login;

constexpr char kDigestModule[] = "vyr.domain.crypto_layer.digest_kernel";
constexpr char kSlotCipherModule[] = "vyr.domain.crypto_layer.slot_cipher";

struct State {
  PyObject* credential_error;  // CredentialGenerationError
  LateName sha256_hash;        // imported from digest_kernel at load; callers replace it
  LateName safe_int;
  LateName generate_derived_credentials;  // verify calls the module's current one
  // The AES wrappers import the digest and the cipher inside their body, at each call.
  LateName key_hash;  // digest_kernel.sha256_hash
  LateName encrypt_with_slot_cipher;
  LateName decrypt_with_slot_cipher;
  SaltKeys salt_keys;

  template <class Visit>
  void references(Visit&& visit) {
    visit(credential_error);
    salt_keys.references(visit);
    sha256_hash.references(visit);
    safe_int.references(visit);
    generate_derived_credentials.references(visit);
    key_hash.references(visit);
    encrypt_with_slot_cipher.references(visit);
    decrypt_with_slot_cipher.references(visit);
  }
};

// The module's own exception raised inside a block is wrapped like any other failure.
Guard block_guard(const State& state, const char* prefix) {
  return Guard{.error_class = state.credential_error, .prefix = prefix};
}

Object credentials_tuple(const vyr::AccountPassword& credentials) {
  return text_tuple({credentials.account, credentials.password});
}

// ---------------------------------------------------------------------------------------------
// Storage and query rules: the same arguments and checks, except the third text and the range.

using SaltObjects = std::array<Object, 4>;

// The checks before either rule runs, outside its guarded block: the three texts, the weight's
// sign, then the rule's salts, each read once and held.
Admission<4> checked(const State& state, const Arguments<5>& in, std::string_view empty,
                     const vyr::salts::SaltChecks<4>& salt_checks) {
  if (PyUnicode_GET_LENGTH(in[0]) == 0 || PyUnicode_GET_LENGTH(in[1]) == 0 ||
      PyUnicode_GET_LENGTH(in[2]) == 0) {
    return Admission<4>::refuse(empty);
  }
  // The weight is an exact int already: its sign is read without running caller code.
  int overflow = 0;
  const long long weight = PyLong_AsLongLongAndOverflow(in[3], &overflow);
  if (weight == -1 && overflow == 0 && PyErr_Occurred()) throw PythonError{};
  if (overflow < 0 || (overflow == 0 && weight <= 0)) {
    return Admission<4>::refuse(login::kWeightMessage);
  }
  return admit_salts(state.salt_keys, in[4], salt_checks);
}

Admission<4> derived_checked(const State& state, const Arguments<5>& in) {
  return checked(state, in, login::kDerivedEmptyMessage, login::kDerivedChecks);
}

// weight_str = str(weight_param): written natively, made a str only when a salt takes the
// interpreter's own indexing.
class WeightText {
 public:
  explicit WeightText(PyObject* weight) : text_(weight) {}
  std::string_view view() const noexcept { return text_.view(); }
  PyObject* object() {
    if (!object_) object_ = to_str(text_.view());
    return object_.get();
  }

 private:
  DecimalText text_;
  Object object_;
};

// A weight digit's position: a fixed one of the rule's, or a salt as the caller's object.
struct DigitAt {
  std::int64_t position = 0;
  PyObject* salt = nullptr;  // when set, in place of `position`
};

// The weight digits at `positions`, read in order by the core's rule (login::weight_digit) within
// this one call. `safe_int` is looked up at each read, as the rule reads it, except that while it
// is the original a read runs no Python code: one lookup answers for the reads that follow, until
// a salt that is no machine-sized int takes the interpreter's operators (which run the caller's
// code). What knows the name unchanged lives only inside this call, so nothing that runs between
// two calls (the digest, the cuts) can find it stale.
template <std::size_t N>
std::array<std::int64_t, N> weight_digits(const State& state, WeightText& weight,
                                          const std::array<DigitAt, N>& positions) {
  bool original = false;
  const login::DigitReader read = [&](std::string_view character) -> std::int64_t {
    if (original && character.size() == 1 && character[0] >= '0' && character[0] <= '9') {
      return character[0] - '0';
    }
    Object current = state.safe_int.lookup();
    original = state.safe_int.is_original(current.get());
    return call_safe_int_small(state.safe_int, current.get(), character);
  };
  std::array<std::int64_t, N> digits{};
  for (std::size_t i = 0; i < N; ++i) {
    PyObject* const salt = positions[i].salt;
    std::int64_t position = positions[i].position;
    int overflow = 0;
    if (salt != nullptr && PyLong_CheckExact(salt)) {
      position = PyLong_AsLongLongAndOverflow(salt, &overflow);
    }
    // The lowest position's index, one below it, is past 64 bits: the interpreter words that.
    if (salt == nullptr || (PyLong_CheckExact(salt) && overflow == 0 && position != INT64_MIN)) {
      digits[i] = login::weight_digit(weight.view(), position, read);
      continue;
    }
    // `len(weight_str) >= salt` and `weight_str[salt - 1]`, by the interpreter.
    const auto reaches = [&original, &weight, salt] {
      original = false;
      return at_least(length(weight.object()).get(), salt);
    };
    const auto character = [&original, &weight, salt] {
      original = false;
      const Object index = minus(salt, 1);
      const Object item = check(PyObject_GetItem(weight.object(), index.get()));
      return std::string(Utf8(item.get()).view());
    };
    const login::DigitPosition odd{.reaches = reaches, .character = character};
    digits[i] = login::weight_digit(weight.view(), odd, read);
  }
  return digits;
}

// account = digest[d4 - 1 : d4 + 4] + digest[-salt1:], password = digest[d5 - 1 : d5 + 6] +
// digest[-salt2:], a digit of 0 counting as 1: cut by the core while the digest is text and the
// tails' salts ints, otherwise by the interpreter's own operators on what the rule holds.
Object credential_cuts(const HeldDigest& hash, std::int64_t digit4, std::int64_t digit5,
                       const Object& salt1, const Object& salt2) {
  if (!hash.object && PyLong_CheckExact(salt1.get()) && PyLong_CheckExact(salt2.get())) {
    const std::int64_t tail1 = slice_tail_salt(salt1);
    const std::int64_t tail2 = slice_tail_salt(salt2);
    return credentials_tuple(login::digit_cuts(hash.text, digit4, digit5, tail1, tail2));
  }
  const Object digest = hash.as_object();
  const auto cut = [&](std::int64_t digit, long long width, PyObject* tail) {
    const Object start = minus(integer(digit == 0 ? 1 : digit).get(), 1);
    const Object stop = plus(start.get(), width);
    const Object head = slice_of(digest.get(), start.get(), stop.get());
    const Object tail_start = negative(tail);
    return sum(head.get(), slice_of(digest.get(), tail_start.get(), nullptr).get());
  };
  const Object account = cut(digit4, 5, salt1.get());
  const Object password = cut(digit5, 7, salt2.get());
  return check(PyTuple_Pack(2, account.get(), password.get()));
}

// The storage rule in its order on the salts as the caller's objects: the weight digits at 9,
// salt2 and salt1 repeat the texts, the digest is taken and its length tested, then the digits at
// salt4 and salt5 and the tails of salt1 and salt2 cut it.
Object derived(const State& state, const Arguments<5>& in, const SaltObjects& salts) {
  return guarded(block_guard(state, "派生凭证生成失败: "),
                 [&] {
                   WeightText weight(in[3]);
                   const Utf8 info_type(in[0]);
                   const Utf8 agent_name(in[1]);
                   const Utf8 site_seal(in[2]);
                   const auto [repeat9, repeat_salt2, repeat_salt1] =
                       weight_digits<3>(state, weight,
                                        {{{.position = login::kStorageRepeatPosition},
                                          {.salt = salts[1].get()},
                                          {.salt = salts[0].get()}}});
                   vyr::text::RepeatedText combined;
                   login::derived_text(info_type.view(), agent_name.view(), site_seal.view(),
                                       repeat9, repeat_salt2, repeat_salt1, combined);
                   const HeldDigest hash = call_digest_held(state.sha256_hash, combined.view());
                   if (hash.is_short())
                     raise(state.credential_error, vyr::ShortDigestError().what());
                   const auto [digit4, digit5] = weight_digits<2>(
                       state, weight, {{{.salt = salts[2].get()}, {.salt = salts[3].get()}}});
                   return credential_cuts(hash, digit4, digit5, salts[0], salts[1]);
                 })
      .value();
}

Object query(const State& state, const Arguments<5>& in, const SaltObjects& salts) {
  return guarded(block_guard(state, "查询凭证生成失败: "),
                 [&] {
                   WeightText weight(in[3]);
                   const Utf8 info_type(in[0]);
                   const Utf8 agent_name(in[1]);
                   const Utf8 disk_id(in[2]);
                   const auto [repeat9, repeat7] =
                       weight_digits<2>(state, weight,
                                        {{{.position = login::kStorageRepeatPosition},
                                          {.position = login::kQueryRepeatPosition}}});
                   vyr::text::RepeatedText combined;
                   login::query_text(info_type.view(), agent_name.view(), disk_id.view(), repeat9,
                                     repeat7, combined);
                   const HeldDigest hash = call_digest_held(state.sha256_hash, combined.view());
                   const auto [digit4, digit5] = weight_digits<2>(
                       state, weight, {{{.salt = salts[2].get()}, {.salt = salts[3].get()}}});
                   return credential_cuts(hash, digit4, digit5, salts[0], salts[1]);
                 })
      .value();
}

Signature<5> kGenerateDerivedCredentials{"generate_derived_credentials",
                                         {{{"info_type", Rule::str},
                                           {"agent_name", Rule::str},
                                           {"site_seal", Rule::str},
                                           {"weight_param", Rule::integer},
                                           {"salts", Rule::dict}}}};
Signature<5> kGenerateQueryCredentials{"generate_query_credentials",
                                       {{{"info_type", Rule::str},
                                         {"agent_name", Rule::str},
                                         {"disk_id", Rule::str},
                                         {"weight_param", Rule::integer},
                                         {"salts", Rule::dict}}}};
Signature<7> kVerifyDerivedCredentials{"verify_derived_credentials",
                                       {{{"extract_account", Rule::str},
                                         {"extract_password", Rule::str},
                                         {"info_type", Rule::str},
                                         {"agent_name", Rule::str},
                                         {"disk_id", Rule::str},
                                         {"weight_param", Rule::integer},
                                         {"salts", Rule::dict}}}};
Signature<2> kGenerateMigrationCredentials{"generate_migration_credentials",
                                           {{{"migrate_key", Rule::str}, {"salts", Rule::dict}}}};
Signature<2> kAesEncrypt{"aes_encrypt", {{{"plaintext", Rule::str}, {"key", Rule::str}}}};
Signature<2> kAesDecrypt{"aes_decrypt", {{{"ciphertext", Rule::str}, {"key", Rule::str}}}};

PyObject* generate_derived_credentials(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  Arguments<5> in;
  if (!kGenerateDerivedCredentials.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  Admission<4> admission;
  if (!admit(state.credential_error, admission, [&] { return derived_checked(state, in); })) {
    return nullptr;
  }
  return capture([&] { return derived(state, in, admission.salts); });
}

PyObject* generate_query_credentials(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  Arguments<5> in;
  if (!kGenerateQueryCredentials.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  Admission<4> admission;
  const auto checks = [&] {
    return checked(state, in, login::kQueryEmptyMessage, login::kQueryChecks);
  };
  if (!admit(state.credential_error, admission, checks)) return nullptr;
  return capture([&] { return query(state, in, admission.salts); });
}

PyObject* verify_derived_credentials(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  Arguments<7> in;
  if (!kVerifyDerivedCredentials.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  // `a == b and c == d` on the generated pair. With four exact str no comparison runs code, so
  // both are made, each in constant time: the time tells neither where a text differs nor which.
  const auto verdict = [&](const Object& expected) -> Object {
    auto [expected_account, expected_password] = unpack<2>(expected.get());
    if (PyUnicode_CheckExact(in[0]) && PyUnicode_CheckExact(expected_account.get()) &&
        PyUnicode_CheckExact(in[1]) && PyUnicode_CheckExact(expected_password.get())) {
      const bool same_account = str_equal_in_constant_time(in[0], expected_account.get());
      const bool same_password = str_equal_in_constant_time(in[1], expected_password.get());
      return Object::borrow((same_account & same_password) ? Py_True : Py_False);
    }
    Object same_account = secret_equal(in[0], expected_account.get());
    if (!is_true(same_account.get())) return same_account;
    return secret_equal(in[1], expected_password.get());
  };
  return capture_or_false([&]() -> Object {
    // The disk id goes where the storage rule takes the environment cipher.
    return call_late(
        state.generate_derived_credentials,
        [&] {
          Arguments<5> generation;
          PyObject* const forwarded[] = {in[2], in[3], in[4], in[5], in[6]};
          if (!kGenerateDerivedCredentials.parse(forwarded, 5, nullptr, generation)) {
            throw PythonError{};
          }
          const Admission<4> admission = derived_checked(state, generation);
          if (!admission.admitted()) return Object::borrow(Py_False);
          return verdict(derived(state, generation, admission.salts));
        },
        [&](PyObject* replaced) {
          return verdict(call(replaced, {in[2], in[3], in[4], in[5], in[6]}));
        });
  });
}

// The salt of a cut `digest[start : start + width]`, start = salt - 1, as the value the core
// shifts back by one: an exact int as it is (clamped), any other value through the interpreter's
// own `-`, `+` and slice bound conversion, in the order the cut runs them.
std::int64_t cut_start_salt(const Object& salt, long width) {
  if (PyLong_CheckExact(salt.get())) return salt_index(salt);
  Object one = check(PyLong_FromLong(1));
  Object start = check(PyNumber_Subtract(salt.get(), one.get()));
  return vyr::text::shifted(slice_span_salt(start, width), 1);
}

PyObject* generate_migration_credentials(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                         PyObject* kwnames) {
  Arguments<2> in;
  if (!kGenerateMigrationCredentials.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  Admission<0> admission;
  const auto checks = [&] {
    if (PyUnicode_GET_LENGTH(in[0]) == 0) {
      return Admission<0>::refuse(login::kEmptyMigrateKeyMessage);
    }
    return admit_salts(state.salt_keys, in[1], login::kMigrationChecks);
  };
  if (!admit(state.credential_error, admission, checks)) return nullptr;
  return capture([&] {
    return guarded(block_guard(state, "迁移凭证生成失败: "), [&] {
      const Utf8 migrate_key(in[0]);
      const vyr::DigestText hash = call_digest(state.sha256_hash, migrate_key.view());
      // A missing salt, or one false in the truth sense (0, None, ""), counts as 1. All four are
      // read first; then each is used, in the order of the cuts.
      const auto read = [&](int number) -> Object {
        Object salt = dict_item(in[1], state.salt_keys[number]);
        return salt && is_true(salt.get()) ? std::move(salt) : check(PyLong_FromLong(1));
      };
      const Object salt4 = read(login::kMigrationSaltOrder[0]);
      const Object salt1 = read(login::kMigrationSaltOrder[1]);
      const Object salt5 = read(login::kMigrationSaltOrder[2]);
      const Object salt2 = read(login::kMigrationSaltOrder[3]);
      vyr::salts::RuleSalts salts;
      salts.salt4 = cut_start_salt(salt4, 5);  // migrate_key_hash[salt4 - 1 : salt4 + 4]
      salts.salt1 = slice_tail_salt(salt1);
      salts.salt5 = cut_start_salt(salt5, 7);  // migrate_key_hash[salt5 - 1 : salt5 + 6]
      salts.salt2 = slice_tail_salt(salt2);
      return credentials_tuple(login::migration_cuts(hash, salts));
    });
  });
}

// ---------------------------------------------------------------------------------------------
// AES under a key text: the text's digest is the key N of the AES key-N cipher, both looked up at
// each call, so replacing either in its module takes effect.

// The wrappers' check, which reads only the texts' lengths: both non-empty, or the refusal set.
bool admit_texts(const State& state, const Arguments<2>& in, std::string_view empty_message) {
  if (PyUnicode_GET_LENGTH(in[0]) != 0 && PyUnicode_GET_LENGTH(in[1]) != 0) return true;
  set_error(state.credential_error, empty_message);
  return false;
}

Outcome<Object> aes_call(const State& state, const LateName& cipher, const Arguments<2>& in,
                         const char* prefix) {
  return guarded(block_guard(state, prefix), [&]() -> Object {
    // The key N, a key only this call holds: wiped once the cipher is done with it.
    const SecretStr key_hash(call_late(
        state.key_hash, [&] { return digest_str(in[1]); },
        [&](PyObject* replaced) { return call(replaced, {in[1]}); }));
    Object function = cipher.lookup();
    // A failing cipher call is handed on as it is set, for the guard to wrap.
    PyObject* const arguments[] = {in[0], key_hash.get()};
    Object result(PyObject_Vectorcall(function.get(), arguments, 2, nullptr));
    if (!result) return result;
    if (!PyUnicode_Check(result.get())) {
      raise(PyExc_TypeError, std::string(cipher.name()) + "() returned " +
                                 Py_TYPE(result.get())->tp_name + ", expected str");
    }
    return result;
  });
}

PyObject* aes_encrypt(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  Arguments<2> in;
  if (!kAesEncrypt.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  if (!admit_texts(state, in, login::kEmptyEncryptMessage)) return nullptr;
  return capture(
      [&] { return aes_call(state, state.encrypt_with_slot_cipher, in, "AES加密失败: "); });
}

PyObject* aes_decrypt(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  Arguments<2> in;
  if (!kAesDecrypt.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  if (!admit_texts(state, in, login::kEmptyDecryptMessage)) return nullptr;
  return capture(
      [&] { return aes_call(state, state.decrypt_with_slot_cipher, in, "AES decrypt failed: "); });
}

void describe(MethodTable& table) {
  table
      .function(kGenerateDerivedCredentials, generate_derived_credentials,
                "生成派生凭证(存储规则)\n\n"
                "功能: 由信息类型、Agent名称、初始环境密文、权重参数与动态盐计算派生凭证: "
                "按权重数字重复拼接后取SHA-256, 再按salt与权重数字截取提取账号与提取密码。\n"
                "入参: info_type (str) 信息类型; agent_name (str) Agent名称; site_seal (str) "
                "初始环境密文; weight_param (int) 正整数权重参数; salts (Dict[str, int]) "
                "含salt1、salt2、salt4、salt5且取值1-9的动态盐。\n"
                "出参: Tuple[str, str] (提取账号, 提取密码)。\n"
                "异常: CredentialGenerationError 入参为空、权重非正、动态盐缺失或越界, 或计算失败"
                "(消息以\"派生凭证生成失败: \"开头); TypeError 参数类型错误。")
      .function(kGenerateQueryCredentials, generate_query_credentials,
                "生成查询凭证\n\n"
                "功能: 以硬盘ID代替初始环境密文、以第9位与第7位权重数字为重复次数计算查询凭证; "
                "不检查动态盐的取值范围。\n"
                "入参: info_type (str) 信息类型; agent_name (str) Agent名称; disk_id (str) 硬盘ID; "
                "weight_param (int) 正整数权重参数; salts (Dict[str, int]) 含salt1、salt2、salt4、"
                "salt5的动态盐。\n"
                "出参: Tuple[str, str] (提取账号, 提取密码)。\n"
                "异常: CredentialGenerationError 入参为空、权重非正、动态盐缺失, 或计算失败"
                "(消息以\"查询凭证生成失败: \"开头); TypeError 参数类型错误。")
      .function(kVerifyDerivedCredentials, verify_derived_credentials,
                "验证派生凭证\n\n"
                "功能: 以存储规则重新生成凭证(disk_id 作为初始环境密文传入)并与给定凭证比较; "
                "账号一致时才比较密码。\n"
                "入参: extract_account (str) 提取账号; extract_password (str) 提取密码; "
                "info_type (str); agent_name (str); disk_id (str) 生成时使用的初始环境密文; "
                "weight_param (int); salts (Dict[str, int])。\n"
                "出参: bool 一致时为True; 生成失败时为False。\n"
                "异常: TypeError 参数类型错误。")
      .function(kGenerateMigrationCredentials, generate_migration_credentials,
                "生成迁移凭证\n\n"
                "功能: 由迁移密钥的SHA-256按salt4、salt5截取并拼接salt1、salt2位尾部, 得到迁移账号"
                "与迁移密码; 缺失或为假值的动态盐按1计。\n"
                "入参: migrate_key (str) 迁移密钥; salts (Dict[str, int]) 动态盐。\n"
                "出参: Tuple[str, str] (迁移账号, 迁移密码)。\n"
                "异常: CredentialGenerationError 迁移密钥或动态盐为空, 或计算失败"
                "(消息以\"迁移凭证生成失败: \"开头); TypeError 参数类型错误。")
      .function(kAesEncrypt, aes_encrypt,
                "AES加密\n\n"
                "功能: 以密钥文本的SHA-256作为密钥N, 用AES密钥N加密明文。\n"
                "入参: plaintext (str) 明文; key (str) 密钥文本。\n"
                "出参: str base64密文。\n"
                "异常: CredentialGenerationError 明文或密钥为空, 或加密失败"
                "(消息以\"AES加密失败: \"开头); TypeError 参数类型错误。")
      .function(kAesDecrypt, aes_decrypt,
                "AES解密\n\n"
                "功能: 以密钥文本的SHA-256作为密钥N, 解密AES密钥N密文。\n"
                "入参: ciphertext (str) base64密文; key (str) 密钥文本。\n"
                "出参: str 明文。\n"
                "异常: CredentialGenerationError 密文或密钥为空, 或解密失败"
                "(消息以\"AES decrypt failed: \"开头); TypeError 参数类型错误。");
}

void exec(PyObject* module, State& state) {
  add_import_from(module, kDigestModule, "sha256_hash");
  add_import_from(module, "vyr.domain.crypto_layer.utils", "safe_int");
  state.credential_error = add_error_class(module, "CredentialGenerationError", "派生凭证生成异常");
  state.salt_keys.fill();
  state.sha256_hash.bind_global(module, "sha256_hash");
  state.safe_int.bind_global(module, "safe_int");
  state.generate_derived_credentials.bind_global(module, "generate_derived_credentials");
  state.key_hash.bind_import(kDigestModule, "sha256_hash");
  // The cipher module loads at the first AES call, where the rule imports it, not with this one.
  state.encrypt_with_slot_cipher.bind_import_deferred(kSlotCipherModule,
                                                      "encrypt_with_slot_cipher");
  state.decrypt_with_slot_cipher.bind_import_deferred(kSlotCipherModule,
                                                      "decrypt_with_slot_cipher");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.login_forge",
    "派生凭证模块\n\n"
    "功能: 生成与验证派生凭证(存储规则)、查询凭证与迁移凭证, 并提供以密钥文本加解密的"
    "AES包装函数。\n"
    "入参: 无(模块)。\n"
    "出参: 六个函数与 CredentialGenerationError。\n"
    "异常: CredentialGenerationError 凭证生成或AES加解密失败。");

}  // namespace

PyMODINIT_FUNC PyInit_login_forge() { return g_module.init(); }
