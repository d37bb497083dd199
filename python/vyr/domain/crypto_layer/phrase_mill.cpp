// vyr.domain.crypto_layer.phrase_mill: the password of the first database user.
#include <string>

#include "_binding/binding.h"
#include "_binding/salt_checks.h"
#include "vyr/collaborators.h"
#include "vyr/credentials.h"
#include "vyr/secret.h"

namespace {

using namespace vyr::binding;
namespace credentials = vyr::credentials;

struct State {
  PyObject* password_error;  // PasswordGenerationError
  LateName sha256_hash;      // imported from digest_kernel at load; callers replace it
  LateName generate;         // the tolerant entry and verification call the module's current one
  SaltKeys salt_keys;

  template <class Visit>
  void references(Visit&& visit) {
    visit(password_error);
    salt_keys.references(visit);
    sha256_hash.references(visit);
    generate.references(visit);
  }
};

// The short-digest failure is raised inside the block and wrapped like any other.
Guard password_guard(const State& state) {
  return Guard{.error_class = state.password_error, .prefix = "密码生成失败: "};
}

// A password: the core's text, or the object the rule's cut made of a digest or salt3 that the
// native code does not serve.
struct Password {
  std::string text;
  Object object;
};

// The rule in its order on the salts as the caller's objects: salt1 and salt2 repeat the
// identifiers, the digest is taken and (strict) its length tested, then salt3 - 1 starts the cut.
// While the digest is text and salt3 an int the core cuts; otherwise the interpreter's own
// operators run the cut on what the rule holds.
Password derive(const State& state, const Utf8& cpu_serial, const Utf8& disk_id,
                const std::array<Object, 3>& salts, credentials::Derivation derivation) {
  const std::int64_t count1 = repeat_count(salts[0]);
  const std::int64_t count2 = repeat_count(salts[1]);
  vyr::text::RepeatedText combined;
  credentials::user_password_text(cpu_serial.view(), disk_id.view(), count1, count2, derivation,
                                  combined);
  const HeldDigest hash = call_digest_held(state.sha256_hash, combined.view());
  const bool strict = derivation == credentials::Derivation::strict;
  if (strict && hash.is_short()) raise(state.password_error, vyr::ShortDigestError().what());
  const Object& salt3 = salts[2];
  if (!hash.object && PyLong_CheckExact(salt3.get())) {
    return {credentials::user_password_cut(hash.text, salt_index(salt3), derivation), Object{}};
  }
  // start_idx = salt3 - 1 (strict: 0 at or past the end); end_idx = 25 (strict: or the length
  // below it); digest[start_idx:end_idx] + digest[-5:]
  const Object digest = hash.as_object();
  Object start = minus(salt3.get(), 1);
  Object end = integer(25);
  if (strict) {
    if (at_least(start.get(), length(digest.get()).get())) start = integer(0);
    Object size = length(digest.get());
    if (!at_least(size.get(), end.get())) end = std::move(size);
  }
  const Object head = slice_of(digest.get(), start.get(), end.get());
  const Object tail_start = integer(-5);
  return {std::string(), sum(head.get(), slice_of(digest.get(), tail_start.get(), nullptr).get())};
}

// The strict derivation's checks, outside its guarded block: the identifiers, then its salts.
Admission<3> checked(const State& state, PyObject* cpu_serial, PyObject* disk_id, PyObject* salts) {
  if (PyUnicode_GET_LENGTH(cpu_serial) == 0 || PyUnicode_GET_LENGTH(disk_id) == 0) {
    return Admission<3>::refuse(credentials::kEmptyIdentifiersMessage);
  }
  return admit_salts(state.salt_keys, salts, credentials::kUserPasswordChecks);
}

// The strict derivation of an admitted call: its guarded block.
Password strict_password(const State& state, PyObject* cpu_serial, PyObject* disk_id,
                         const std::array<Object, 3>& salts) {
  return guarded(password_guard(state),
                 [&] {
                   const Utf8 cpu(cpu_serial);
                   const Utf8 disk(disk_id);
                   return derive(state, cpu, disk, salts, credentials::Derivation::strict);
                 })
      .value();
}

Object password_str(const Password& password) {
  return password.object ? Object::borrow(password.object.get()) : to_str(password.text);
}

constexpr std::array<Parameter, 3> kDerivationParameters = {
    {{"cpu_serial", Rule::str}, {"disk_id", Rule::str}, {"salts", Rule::dict}}};
Signature<3> kGenerate{"generate_vyr_user1_password", kDerivationParameters};
Signature<3> kGenerateWithFallback{"generate_vyr_user1_password_with_fallback",
                                   kDerivationParameters};
Signature<4> kVerify{"verify_vyr_user1_password",
                     {{{"password", Rule::str},
                       {"cpu_serial", Rule::str},
                       {"disk_id", Rule::str},
                       {"salts", Rule::dict}}}};

PyObject* generate_vyr_user1_password(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  Arguments<3> in;
  if (!kGenerate.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  Admission<3> admission;
  if (!admit(state.password_error, admission,
             [&] { return checked(state, in[0], in[1], in[2]); })) {
    return nullptr;
  }
  return capture(
      [&] { return password_str(strict_password(state, in[0], in[1], admission.salts)); });
}

PyObject* generate_vyr_user1_password_with_fallback(PyObject* module, PyObject* const* args,
                                                    Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<3> in;
  if (!kGenerateWithFallback.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&]() -> Object {
    const Utf8 cpu_serial(in[0]);
    const Utf8 disk_id(in[1]);
    if (credentials::collection_failed(cpu_serial.view(), disk_id.view())) {
      // Unguarded and unchecked: every failure reaches the caller as it is.
      const std::array<Object, 3> values = salts_or_one(in[2], credentials::kUserPasswordChecks);
      return password_str(
          derive(state, cpu_serial, disk_id, values, credentials::Derivation::tolerant));
    }
    return call_late(
        state.generate,
        [&] {
          const std::array<Object, 3> salts =
              admitted_salts(checked(state, in[0], in[1], in[2]), state.password_error);
          return password_str(strict_password(state, in[0], in[1], salts));
        },
        [&](PyObject* replaced) {
          return call(replaced, {in[0], in[1], in[2]});
        });
  });
}

PyObject* verify_vyr_user1_password(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  Arguments<4> in;
  if (!kVerify.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  // A failed derivation is a mismatch; interrupts and exits still reach the caller.
  return capture_or_false([&]() -> Object {
    return call_late(
        state.generate,
        [&] {
          const Admission<3> admission = checked(state, in[1], in[2], in[3]);
          if (!admission.admitted()) return Object::borrow(Py_False);
          const Password expected = strict_password(state, in[1], in[2], admission.salts);
          if (expected.object) {
            return check(PyObject_RichCompare(in[0], expected.object.get(), Py_EQ));
          }
          const Utf8 given(in[0]);
          const bool same = vyr::equal_in_constant_time(given.view(), expected.text);
          return Object::borrow(same ? Py_True : Py_False);
        },
        [&](PyObject* replaced) {
          Object expected = call(replaced, {in[1], in[2], in[3]});
          return secret_equal(in[0], expected.get());
        });
  });
}

void describe(MethodTable& table) {
  table
      .function(kGenerate, generate_vyr_user1_password,
                "生成vyr_user1数据库用户密码\n\n"
                "功能: 将硬盘ID重复salt1次、CPU序列号重复salt2次后拼接并计算SHA-256, "
                "取摘要第salt3位(从1起)至第25位, 再接摘要末5位。\n"
                "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                "salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt3(1-9)。\n"
                "出参: str 小写十六进制密码, 长度为31减salt3。\n"
                "异常: PasswordGenerationError 标识为空、动态盐不完整或越界, "
                "或哈希计算失败(\"密码生成失败: \"加原因); TypeError 参数类型错误, "
                "或动态盐无法与整数比较。")
      .function(kGenerateWithFallback, generate_vyr_user1_password_with_fallback,
                "容错生成vyr_user1数据库用户密码\n\n"
                "功能: 任一硬件标识含\"_FAIL\"时不做校验地生成密码: 空标识以"
                "\"CPU_FALLBACK\"/\"DISK_FALLBACK\"代替, 缺失的动态盐按1计; "
                "否则等同于模块的generate_vyr_user1_password。\n"
                "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                "salts (Dict[str, int]) 动态盐。\n"
                "出参: str 密码。\n"
                "异常: 容错路径上的异常原样抛出; 否则同generate_vyr_user1_password; "
                "TypeError 参数类型错误。")
      .function(kVerify, verify_vyr_user1_password,
                "验证vyr_user1数据库用户密码\n\n"
                "功能: 以模块的generate_vyr_user1_password重新生成密码并与给定密码比较。\n"
                "入参: password (str) 待验证的密码; cpu_serial (str) CPU序列号; "
                "disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。\n"
                "出参: bool 一致时为True; 生成失败时为False。\n"
                "异常: TypeError 参数类型错误(不转为False)。");
}

void exec(PyObject* module, State& state) {
  state.password_error = add_error_class(module, "PasswordGenerationError", "密码生成异常");
  state.salt_keys.fill();
  add_import_from(module, "typing", "Dict");
  add_import_from(module, "vyr.domain.crypto_layer.digest_kernel", "sha256_hash");
  state.sha256_hash.bind_global(module, "sha256_hash");
  state.generate.bind_global(module, "generate_vyr_user1_password");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.phrase_mill",
    "数据库首个用户密码生成模块\n\n"
    "功能: 由CPU序列号、硬盘ID与动态盐派生vyr_user1的数据库密码, 支持硬件采集失败时的"
    "容错生成与密码验证; 密码从不存储, 需要时重新派生。\n"
    "入参: 无(模块)。\n"
    "出参: generate_vyr_user1_password、generate_vyr_user1_password_with_fallback、"
    "verify_vyr_user1_password 三个函数与 PasswordGenerationError。\n"
    "异常: PasswordGenerationError 密码生成失败。");

}  // namespace

PyMODINIT_FUNC PyInit_phrase_mill() { return g_module.init(); }
