// vyr.domain.crypto_layer.site_seal: the environment cipher and its extract account and password.
#include <algorithm>

#include "_binding/binding.h"
#include "_binding/salt_checks.h"
#include "vyr/collaborators.h"
#include "vyr/credentials.h"
#include "vyr/secret.h"

namespace {

using namespace vyr::binding;
namespace credentials = vyr::credentials;

// This is the per-module state, filled by exec. references reports the error class, the salt keys
// and both late names.
struct State {
  PyObject* site_seal_error;  // SiteSealError
  LateName sha256_hash;       // imported from digest_kernel at load; callers replace it
  LateName generate;          // the tolerant entry and verification call the module's current one

  // Salt key names, filled in exec before any function reads salts.
  SaltKeys salt_keys;

  template <class Visit>
  void references(Visit&& visit) {
    visit(site_seal_error);
    salt_keys.references(visit);
    sha256_hash.references(visit);
    generate.references(visit);
  }
};

// The short-digest failure is raised inside the block and wrapped like any other.
Guard generation_guard(const State& state) {
  return Guard{.error_class = state.site_seal_error, .prefix = "环境密文生成失败: "};
}

// Failures inside the extraction block reach the caller as SiteSealError, with this prefix before
// their message.
Guard extraction_guard(const State& state) {
  return Guard{.error_class = state.site_seal_error, .prefix = "提取凭证失败: "};
}

template <std::size_t N>
using SaltObjects = std::array<Object, N>;

// A seal: the core's cipher and cut, or the tuple the rule's cut made of a digest or salts that
// the native code does not serve.
struct Seal {
  credentials::SiteSeal text;
  Object object;
};

// A tuple already built on the object path is returned as is. Otherwise the three texts become a
// new tuple of str.
Object as_tuple(const Seal& seal) {
  if (seal.object) return Object::borrow(seal.object.get());
  return text_tuple(
      {seal.text.cipher, seal.text.credentials.account, seal.text.credentials.password});
}

// cipher[salt - 1:end] + cipher[-tail:] with the interpreter's operators; strict, a start at or
// past the cipher's end is 0 and an end past it the cipher's length.
Object cut_object(PyObject* cipher, PyObject* salt, long long end_position, PyObject* tail,
                  bool strict) {
  Object start = minus(salt, 1);
  Object end = integer(end_position);
  // For example, a 64-character cipher with salt 3, end 5 and tail 4 gives cipher[2:5] +
  // cipher[-4:], seven characters. In strict mode, salt 70 on that cipher starts at 0, and end 20
  // on a 10-character cipher becomes 10.
  if (strict) {
    if (at_least(start.get(), length(cipher).get())) start = integer(0);
    Object size = length(cipher);
    if (!at_least(size.get(), end.get())) end = std::move(size);
  }
  const Object head = slice_of(cipher, start.get(), end.get());
  const Object tail_start = negative(tail);
  // sum uses the interpreter's +, so whatever the digest object's slicing returns is joined by its
  // own operator.
  return sum(head.get(), slice_of(cipher, tail_start.get(), nullptr).get());
}

// The rule in its order on the salts as the caller's objects (salt1, salt2, salt4, salt5): salt4
// and salt2 repeat the identifiers, the digest is taken and (strict) its length tested, then salt2
// and salt5 cut the account, salt1 the password. While the digest is text and those salts ints the
// core cuts; otherwise the interpreter's own operators run the cut on what the rule holds.
Seal derive(const State& state, const Utf8& cpu_serial, const Utf8& disk_id,
            const SaltObjects<4>& salts, credentials::Derivation derivation) {
  const Object& salt1 = salts[0];
  const Object& salt2 = salts[1];
  const Object& salt4 = salts[2];
  const Object& salt5 = salts[3];
  // Repeat counts come from salt4 and then salt2, in the rule's order, before the digest is taken.
  const std::int64_t count4 = repeat_count(salt4);
  const std::int64_t count2 = repeat_count(salt2);
  vyr::text::RepeatedText combined;
  credentials::site_seal_text(cpu_serial.view(), disk_id.view(), count4, count2, derivation,
                              combined);
  // The combined text goes to the module's current sha256_hash as a single view.
  const HeldDigest hash = call_digest_held(state.sha256_hash, combined.view());
  const bool strict = derivation == credentials::Derivation::strict;
  // Only strict derivation rejects a short digest, raising SiteSealError with the ShortDigestError
  // message. Tolerant derivation cuts whatever it gets.
  if (strict && hash.is_short()) raise(state.site_seal_error, vyr::ShortDigestError().what());
  // The native path needs text from the digest call and exact ints for the three salts that
  // position the cuts. salt4 only repeats and is not consulted here.
  if (!hash.object && PyLong_CheckExact(salt1.get()) && PyLong_CheckExact(salt2.get()) &&
      PyLong_CheckExact(salt5.get())) {
    Seal seal;
    seal.text.cipher = std::string(hash.text.view());
    seal.text.credentials = credentials::cut_credentials(
        seal.text.cipher, salt_index(salt1), salt_index(salt2), salt_index(salt5), derivation);
    return seal;
  }
  const Object cipher = hash.as_object();
  // The account runs from salt2 to position 5 plus the last salt5 characters. The password runs
  // from salt1 to position 20 plus the last salt1 characters; salt1 = 2 on 64 characters gives
  // cipher[1:20] + cipher[-2:], 21 characters.
  const Object account = cut_object(cipher.get(), salt2.get(), 5, salt5.get(), strict);
  const Object password = cut_object(cipher.get(), salt1.get(), 20, salt1.get(), strict);
  return {{}, check(PyTuple_Pack(3, cipher.get(), account.get(), password.get()))};
}

// The strict derivation's checks, outside its guarded block: the identifiers, then its salts.
Admission<4> checked(const State& state, PyObject* cpu_serial, PyObject* disk_id, PyObject* salts) {
  // Empty identifiers are refused before any salt is read, so their message takes precedence over
  // a salt error.
  if (PyUnicode_GET_LENGTH(cpu_serial) == 0 || PyUnicode_GET_LENGTH(disk_id) == 0) {
    return Admission<4>::refuse(credentials::kEmptyIdentifiersMessage);
  }
  return admit_salts(state.salt_keys, salts, credentials::kSiteSealChecks);
}

// The strict derivation of an admitted call: its guarded block.
Seal strict_seal(const State& state, PyObject* cpu_serial, PyObject* disk_id,
                 const SaltObjects<4>& salts) {
  // The identifiers are converted to UTF-8 inside the guard, so a conversion failure is reported
  // the same way as a derivation failure.
  return guarded(generation_guard(state),
                 [&] {
                   const Utf8 cpu(cpu_serial);
                   const Utf8 disk(disk_id);
                   return derive(state, cpu, disk, salts, credentials::Derivation::strict);
                 })
      .value();
}

// The extraction's checks: the cipher's length, then its salts.
Admission<3> extraction_checked(const State& state, PyObject* site_seal, PyObject* salts) {
  // A cipher shorter than the digest length is refused before the salts are checked.
  if (PyUnicode_GET_LENGTH(site_seal) < static_cast<Py_ssize_t>(vyr::kDigestLength)) {
    return Admission<3>::refuse(credentials::kInvalidCipherMessage);
  }
  return admit_salts(state.salt_keys, salts, credentials::kExtractionChecks);
}

Signature<3> kGenerateSiteSeal{
    "generate_site_seal",
    {{{"cpu_serial", Rule::str}, {"disk_id", Rule::str}, {"salts", Rule::dict}}}};
Signature<3> kGenerateSiteSealWithFallback{
    "generate_site_seal_with_fallback",
    {{{"cpu_serial", Rule::str}, {"disk_id", Rule::str}, {"salts", Rule::dict}}}};
Signature<4> kVerifySiteSeal{"verify_site_seal",
                             {{{"site_seal", Rule::str},
                               {"cpu_serial", Rule::str},
                               {"disk_id", Rule::str},
                               {"salts", Rule::dict}}}};
Signature<2> kExtractCredentialsFromCipher{"extract_credentials_from_cipher",
                                           {{{"site_seal", Rule::str}, {"salts", Rule::dict}}}};

PyObject* generate_site_seal(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  Arguments<3> in;
  if (!kGenerateSiteSeal.parse(args, nargs, kwnames, in)) return nullptr;
  // The checks run outside the guard, so a refusal is reported as SiteSealError with its own
  // message and without the generation prefix.
  const State& state = state_of<State>(module);
  Admission<4> admission;
  if (!admit(state.site_seal_error, admission,
             [&] { return checked(state, in[0], in[1], in[2]); })) {
    return nullptr;
  }
  return capture([&] { return as_tuple(strict_seal(state, in[0], in[1], admission.salts)); });
}

PyObject* generate_site_seal_with_fallback(PyObject* module, PyObject* const* args,
                                           Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<3> in;
  if (!kGenerateSiteSealWithFallback.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  return capture([&]() -> Object {
    const Utf8 cpu_serial(in[0]);
    const Utf8 disk_id(in[1]);
    // When an identifier reports a failed collection, the tolerant rule runs directly. Missing
    // salts count as 1, and nothing is checked or wrapped.
    if (credentials::collection_failed(cpu_serial.view(), disk_id.view())) {
      // Unguarded and unchecked: every failure reaches the caller as it is.
      const SaltObjects<4> objects = salts_or_one(in[2], credentials::kSiteSealChecks);
      return as_tuple(
          derive(state, cpu_serial, disk_id, objects, credentials::Derivation::tolerant));
    }
    // Otherwise the module's current generate_site_seal decides. While it is the native one, the
    // strict path runs here; a replacement is called with the same three arguments.
    return call_late(
        state.generate,
        [&] {
          // admitted_salts raises SiteSealError when the checks refuse the call.
          const SaltObjects<4> salts =
              admitted_salts(checked(state, in[0], in[1], in[2]), state.site_seal_error);
          return as_tuple(strict_seal(state, in[0], in[1], salts));
        },
        [&](PyObject* replaced) {
          return call(replaced, {in[0], in[1], in[2]});
        });
  });
}

PyObject* verify_site_seal(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  Arguments<4> in;
  if (!kVerifySiteSeal.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  // A failed derivation is a mismatch; interrupts and exits still reach the caller.
  return capture_or_false([&]() -> Object {
    return call_late(
        state.generate,
        [&] {
          const Admission<4> admission = checked(state, in[1], in[2], in[3]);
          // A refused admission counts as a plain mismatch, so verify returns False instead of
          // raising.
          if (!admission.admitted()) return Object::borrow(Py_False);
          const Seal expected = strict_seal(state, in[1], in[2], admission.salts);
          // On the object path, the expected cipher is the tuple's first item, compared with the
          // interpreter's ==.
          if (expected.object) {
            Object cipher = std::move(unpack<3>(expected.object.get())[0]);
            return check(PyObject_RichCompare(in[0], cipher.get(), Py_EQ));
          }
          const Utf8 given(in[0]);
          // On the text path, the given seal's UTF-8 is compared with the expected cipher in
          // constant time.
          const bool same = vyr::equal_in_constant_time(given.view(), expected.text.cipher);
          return Object::borrow(same ? Py_True : Py_False);
        },
        [&](PyObject* replaced) {
          // A replacement must return something that unpacks into three items; its first item is
          // the expected cipher.
          Object generated = call(replaced, {in[1], in[2], in[3]});
          Object expected = std::move(unpack<3>(generated.get())[0]);
          return secret_equal(in[0], expected.get());
        });
  });
}

PyObject* extract_credentials_from_cipher(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) {
  Arguments<2> in;
  if (!kExtractCredentialsFromCipher.parse(args, nargs, kwnames, in)) return nullptr;
  const State& state = state_of<State>(module);
  Admission<3> admission;
  if (!admit(state.site_seal_error, admission,
             [&] { return extraction_checked(state, in[0], in[1]); })) {
    return nullptr;
  }
  // The admitted salts in the extraction checks' order: salt1, salt2, salt5, as the cuts below
  // index them.
  const SaltObjects<3>& objects = admission.salts;
  return capture([&]() -> Object {
    // Cuts a stored cipher tolerantly. salt2 and salt5 give the account's start and tail, and
    // salt1 gives both of the password's; the -1 turns the 1-based salt into a slice start, so
    // salt2 = 3 starts the account at index 2.
    const vyr::AccountPassword extracted =
        guarded(extraction_guard(state), [&] {
          // Each salt converted where its slice uses it, in the cuts' order.
          const credentials::CipherCuts cuts{.account_start = slice_start_salt(objects[1], -1),
                                             .account_tail = slice_tail_salt(objects[2]),
                                             .password_start = slice_start_salt(objects[0], -1),
                                             .password_tail = slice_tail_salt(objects[0])};
          const Utf8 site_seal(in[0]);
          return credentials::cut_credentials(site_seal.view(), cuts,
                                              credentials::Derivation::tolerant);
        }).value();
    // The result is a new pair of str: the account, then the password.
    return text_tuple({extracted.account, extracted.password});
  });
}

void describe(MethodTable& table) {
  table
      .function(kGenerateSiteSeal, generate_site_seal,
                "生成初始环境密文\n\n"
                "功能: 将硬盘ID重复salt4次、CPU序列号重复salt2次后拼接并计算SHA-256, "
                "得到环境密文, 并从中截取提取账号与提取密码。\n"
                "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                "salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt4、salt5(1-9)。\n"
                "出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。\n"
                "异常: SiteSealError 标识为空、动态盐缺失或越界, 或生成失败"
                "(\"环境密文生成失败: \"加原因); TypeError 参数类型错误, "
                "或动态盐无法与整数比较。")
      .function(kGenerateSiteSealWithFallback, generate_site_seal_with_fallback,
                "容错生成初始环境密文\n\n"
                "功能: 任一硬件标识含\"_FAIL\"时不做校验地生成环境密文: 空标识以"
                "\"CPU_FALLBACK\"/\"DISK_FALLBACK\"代替, 缺失的动态盐按1计; "
                "否则等同于模块的generate_site_seal。\n"
                "入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; "
                "salts (Dict[str, int]) 动态盐。\n"
                "出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。\n"
                "异常: 容错路径上的异常原样抛出; 否则同generate_site_seal; "
                "TypeError 参数类型错误。")
      .function(kVerifySiteSeal, verify_site_seal,
                "验证初始环境密文\n\n"
                "功能: 以模块的generate_site_seal重新生成环境密文并与给定密文比较。\n"
                "入参: site_seal (str) 待验证的环境密文; cpu_serial (str) CPU序列号; "
                "disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。\n"
                "出参: bool 一致时为True; 生成失败时为False。\n"
                "异常: TypeError 参数类型错误(不转为False)。")
      .function(kExtractCredentialsFromCipher, extract_credentials_from_cipher,
                "从环境密文提取账号与密码\n\n"
                "功能: 不读取硬件, 从已保存的环境密文截取提取账号(第salt2位至第5位, "
                "接末salt5位)与提取密码(第salt1位至第20位, 接末salt1位)。\n"
                "入参: site_seal (str) 环境密文, 至少64个字符; "
                "salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt5(1-9)。\n"
                "出参: Tuple[str, str] (提取账号, 提取密码)。\n"
                "异常: SiteSealError 密文过短、动态盐缺失或越界, 或截取失败"
                "(\"提取凭证失败: \"加原因); TypeError 参数类型错误, "
                "或动态盐无法与整数比较。");
}

void exec(PyObject* module, State& state) {
  // Creates SiteSealError and keeps it in the state before any function can raise it.
  state.site_seal_error = add_error_class(module, "SiteSealError", "环境密文生成异常");
  state.salt_keys.fill();
  add_import_from(module, "typing", "Dict");
  add_import_from(module, "typing", "Tuple");
  // sha256_hash is imported into this module's namespace and bound there, so assigning a new
  // sha256_hash to the module changes the digest that derive uses.
  add_import_from(module, "vyr.domain.crypto_layer.digest_kernel", "sha256_hash");
  state.sha256_hash.bind_global(module, "sha256_hash");
  // Binds this module's own generate_site_seal name. The fallback and verify functions check it at
  // each call to choose the native path or the replacement.
  state.generate.bind_global(module, "generate_site_seal");
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.site_seal",
    "初始环境密文模块\n\n"
    "功能: 由硬盘ID、CPU序列号与动态盐派生初始环境密文, 并从中截取提取账号与提取密码; "
    "支持硬件采集失败时的容错生成、密文验证, 以及从已保存的密文恢复账号与密码。\n"
    "入参: 无(模块)。\n"
    "出参: generate_site_seal、generate_site_seal_with_fallback、verify_site_seal、"
    "extract_credentials_from_cipher 四个函数与 SiteSealError。\n"
    "异常: SiteSealError 环境密文生成或提取失败。");

}  // namespace

PyMODINIT_FUNC PyInit_site_seal() { return g_module.init(); }
