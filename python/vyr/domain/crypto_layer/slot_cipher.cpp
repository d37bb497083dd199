// vyr.domain.crypto_layer.slot_cipher: the AES key-N cipher of information texts.
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "_binding/binding.h"
#include "vyr/aes_cbc.h"
#include "vyr/key_n.h"
#include "vyr/utf8.h"

namespace {

using namespace vyr::binding;
namespace key_n = vyr::key_n;

struct State {
  PyObject* slot_cipher_error;  // SlotCipherError
  // The guards' prefixes as str objects, made once.
  PyObject* encrypt_prefix;
  PyObject* decrypt_prefix;
  // The wrappers call the module's current functions, as a caller may replace them.
  LateName generate_info_hash_cipher;
  LateName encrypt_with_slot_cipher;
  LateName decrypt_with_slot_cipher;
  LateName generate_aes_key_4;
  // secrets.token_hex, imported at each call: callers replace it to get known keys.
  LateName token_hex;
  // The interpreter's binascii.a2b_base64, for texts that are not canonical base64.
  PyObject* a2b_base64;
  // bytes.fromhex, for key texts that are not 64 hexadecimal digits.
  PyObject* fromhex;

  template <class Visit>
  void references(Visit&& visit) {
    visit(slot_cipher_error);
    visit(encrypt_prefix);
    visit(decrypt_prefix);
    generate_info_hash_cipher.references(visit);
    encrypt_with_slot_cipher.references(visit);
    decrypt_with_slot_cipher.references(visit);
    generate_aes_key_4.references(visit);
    token_hex.references(visit);
    visit(a2b_base64);
    visit(fromhex);
  }
};

// Every failure inside encryption or decryption, the module's own included, gets the prefix.
constexpr const char* kEncryptPrefix = "SLOT_CIPHER 加密失败: ";
constexpr const char* kDecryptPrefix = "SLOT_CIPHER decrypt failed: ";

Guard encrypt_guard(const State& state) {
  return Guard{.error_class = state.slot_cipher_error,
               .prefix = kEncryptPrefix,
               .prefix_text = state.encrypt_prefix};
}

Guard decrypt_guard(const State& state) {
  return Guard{.error_class = state.slot_cipher_error,
               .prefix = kDecryptPrefix,
               .prefix_text = state.decrypt_prefix};
}

bool is_large(std::string_view bytes) { return bytes.size() >= kReleaseGilBytes; }

bool is_key_digits(const vyr::Failure& failure) {
  return failure.operation.kind == vyr::Operation::Kind::key_digits;
}

// A key text of 64 code points that are not all hexadecimal digits fails as bytes.fromhex(key)
// fails on it, in its words. Where bytes.fromhex reads it all the same (it skips white space
// between digits), the bytes are fewer than 32 and would key AES-128, AES-192 or nothing: such a
// key is refused with the key length message, as a text that is no 64-digit key. Either way the
// failure is returned, not thrown.
Outcome<Object> key_digits_failure(const State& state, PyObject* key) {
  const Object bytes(PyObject_CallOneArg(state.fromhex, key));
  if (!bytes) return PythonError{};
  // Key material, wiped unless it is one of the interpreter's shared objects (no or one byte).
  if (PyBytes_GET_SIZE(bytes.get()) > 1 && Py_REFCNT(bytes.get()) == 1) {
    OPENSSL_cleanse(PyBytes_AS_STRING(bytes.get()),
                    static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
  }
  return vyr::Failure{vyr::ErrorKind::value, std::string(key_n::kKeyLengthMessage)};
}

Signature<1> kGenerateInfoHashCipher{"generate_info_hash_cipher", {{{"plaintext", Rule::str}}}};
Signature<2> kEncryptWithSlotCipher{"encrypt_with_slot_cipher",
                                    {{{"plaintext", Rule::str}, {"key_n", Rule::str}}}};
Signature<2> kDecryptWithSlotCipher{"decrypt_with_slot_cipher",
                                    {{{"ciphertext", Rule::str}, {"key_n", Rule::str}}}};
Signature<1> kEncryptInfo{"encrypt_info", {{{"plaintext", Rule::str}}}};
Signature<2> kDecryptInfo{"decrypt_info", {{{"ciphertext", Rule::str}, {"key_n", Rule::str}}}};
Signature<0> kGenerateAesKey4{"generate_aes_key_4", {}};
Signature<2> kEncryptWithAesKey4{
    "encrypt_with_aes_key_4", {{{"plaintext", Rule::str}, {"key", Rule::optional_str, "None"}}}, 1};
Signature<2> kDecryptWithAesKey4{"decrypt_with_aes_key_4",
                                 {{{"ciphertext", Rule::str}, {"key", Rule::str}}}};

// ---------------------------------------------------------------------------------------------
// The bodies, for arguments their signatures have checked.

// SHA-256 of the plaintext, written straight into the key's str (the empty text's digest too).
Object info_key(const State&, const Arguments<1>& in) {
  if (PyUnicode_GET_LENGTH(in[0]) == 0) return digest_bytes_str({});
  return digest_str(in[0]);
}

Outcome<Object> encrypt(const State& state, const Arguments<2>& in) {
  return guarded(encrypt_guard(state), [&]() -> Outcome<Object> {
    const Utf8 plaintext(in[0]);
    const Utf8 key(in[1]);
    const std::size_t size = key_n::ciphertext_text_size(plaintext.view().size());
    Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
    char* out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text.get()));
    try {
      without_gil(is_large(plaintext.view()),
                  [&] { key_n::encrypt_to(plaintext.view(), key.view(), out); });
    } catch (const vyr::Error& error) {
      if (error.operation().kind != vyr::Operation::Kind::key_digits) throw;
      return key_digits_failure(state, in[1]);
    }
    return text;
  });
}

// A plaintext up to this size is decrypted into a buffer on the stack and copied into a str of its
// exact size; a larger one straight into a str made at the largest size it can have, trimmed after.
constexpr std::size_t kSmallPlaintext = 1024;

// Views bytes that a str's buffer holds.
std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The str of plaintext bytes that are not all ASCII, strictly decoded: measured, made at its
// width, then decoded into, the long phases with the GIL released for a large plaintext. Bytes
// that are not strict UTF-8 fail exactly as secret_to_str fails on them.
Object non_ascii_text(std::string_view utf8, bool large) {
  const std::optional<vyr::utf8::Shape> shape =
      without_gil(large, [&] { return vyr::utf8::measure(utf8); });
  if (!shape) return secret_to_str(utf8);
  Object text = check(PyUnicode_New(static_cast<Py_ssize_t>(shape->length),
                                    static_cast<Py_UCS4>(shape->largest_code_point)));
  void* const data = PyUnicode_DATA(text.get());
  const int kind = PyUnicode_KIND(text.get());
  without_gil(large, [&] {
    if (kind == PyUnicode_1BYTE_KIND) {
      vyr::utf8::decode_to(utf8, static_cast<std::uint8_t*>(data));
    } else if (kind == PyUnicode_2BYTE_KIND) {
      vyr::utf8::decode_to(utf8, static_cast<std::uint16_t*>(data));
    } else {
      vyr::utf8::decode_to(utf8, static_cast<std::uint32_t*>(data));
    }
  });
  return text;
}

// The str of a plaintext decrypted into `result`'s own buffer, which has room for more: trimmed
// while it is ASCII (only this call holds the new str), decoded anew otherwise.
Outcome<Object> trimmed_text(const State& state, SecretStr& result,
                             const key_n::Decrypted& decrypted, bool large, PyObject* key) {
  if (decrypted.failure) {
    if (is_key_digits(*decrypted.failure)) return key_digits_failure(state, key);
    return *decrypted.failure;
  }
  const std::uint8_t* const out = PyUnicode_1BYTE_DATA(result.get());
  if (!decrypted.ascii) return non_ascii_text(bytes_of(out, decrypted.size), large);
  // Trimmed in place: blocks this large come straight from the C allocator, which shrinks a block
  // where it is, so no copy of the plaintext is left behind.
  PyObject* trimmed = result.release();
  const int status = PyUnicode_Resize(&trimmed, static_cast<Py_ssize_t>(decrypted.size));
  Object owned(trimmed);
  if (status < 0) return PythonError{};
  return owned;
}

// A text that is not canonical base64 is read as the running interpreter's base64.b64decode reads
// it (its rules for padding inside a text and for excess data change between versions, and its
// failures are its own), then decrypted. For a str, b64decode is binascii.a2b_base64 with its
// defaults, called here directly: the same bytes and messages, at a third of the cost of a
// failure, and a refused non-ASCII text is not chained to an encoding error that would carry the
// whole text.
Outcome<Object> decrypt_lenient(const State& state, PyObject* ciphertext, PyObject* key_text,
                                std::string_view key) {
  // A refused text is the expected failure here: it leaves as the set error, with no C++ throw.
  const Object raw(PyObject_CallOneArg(state.a2b_base64, ciphertext));
  if (!raw) return PythonError{};
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(raw.get(), &data, &size) < 0) throw PythonError{};
  const std::string_view bytes(data, static_cast<std::size_t>(size));
  SecretStr result(check(PyUnicode_New(size, 127)));
  const bool large = is_large(bytes);
  const key_n::Decrypted decrypted = without_gil(large, [&] {
    return key_n::decrypt_bytes_to(bytes, key, PyUnicode_1BYTE_DATA(result.get()));
  });
  return trimmed_text(state, result, decrypted, large, key_text);
}

// Every expected failure (key, base64, padding) comes back as a value and leaves here as the
// failure of an Outcome, so a failing call costs no C++ unwinding.
Outcome<Object> decrypt(const State& state, const Arguments<2>& in) {
  return guarded(decrypt_guard(state), [&]() -> Outcome<Object> {
    const Utf8 ciphertext(in[0]);
    const Utf8 key(in[1]);
    const std::string_view text = ciphertext.view();
    const std::size_t bound = key_n::plaintext_size_bound(text.size());
    if (bound <= kSmallPlaintext) {
      vyr::SecretBuffer<kSmallPlaintext> plaintext(bound);
      const key_n::Decrypted decrypted = key_n::decrypt_to(text, key.view(), plaintext.data());
      if (decrypted.not_canonical) return decrypt_lenient(state, in[0], in[1], key.view());
      if (decrypted.failure) {
        if (is_key_digits(*decrypted.failure)) return key_digits_failure(state, in[1]);
        return *decrypted.failure;
      }
      if (!decrypted.ascii) {
        return non_ascii_text(bytes_of(plaintext.data(), decrypted.size), false);
      }
      Object result = check(PyUnicode_New(static_cast<Py_ssize_t>(decrypted.size), 127));
      std::memcpy(PyUnicode_1BYTE_DATA(result.get()), plaintext.data(), decrypted.size);
      return result;
    }
    // Written straight into the result, assumed ASCII (the usual plaintext) until the bytes say
    // otherwise; a new str's buffer is not filled, so its first touch is the decryption's. Unless
    // it becomes the result, it is wiped before it goes.
    SecretStr result(check(PyUnicode_New(static_cast<Py_ssize_t>(bound), 127)));
    const bool large = is_large(text);
    key_n::Decrypted decrypted = without_gil(large, [&] {
      return key_n::decrypt_to(text, key.view(), PyUnicode_1BYTE_DATA(result.get()));
    });
    if (decrypted.not_canonical) return decrypt_lenient(state, in[0], in[1], key.view());
    return trimmed_text(state, result, decrypted, large, in[1]);
  });
}

// secrets.token_hex(32): the operating system's random source while it is the original.
Object random_key(const State& state, const Arguments<0>&) {
  return call_late(
      state.token_hex, [] { return to_str(key_n::random_key().view()); },
      [](PyObject* replaced) {
        Object byte_count = check(PyLong_FromSize_t(key_n::kRandomKeyBytes));
        return call(replaced, {byte_count.get()});
      });
}

// The module's own function `name` called with `args`, as the wrappers call it through the
// namespace: while it is the original, its body runs directly on the arguments as its signature
// checks them, so a value it would refuse (say a replaced key generator's int) is refused with
// its own TypeError.
template <std::size_t N, class Body>
auto call_own(const State& state, const LateName& name, const Signature<N>& signature,
              const std::array<PyObject*, N>& args, Body body) {
  return call_late(
      name,
      [&] {
        Arguments<N> in;
        if (!signature.parse(args.data(), N, nullptr, in)) throw PythonError{};
        return body(state, in);
      },
      [&](PyObject* replaced) {
        return check(PyObject_Vectorcall(replaced, args.data(), N, nullptr));
      });
}

Object pair(Object first, Object second) {
  return check(PyTuple_Pack(2, first.get(), second.get()));
}

Object encrypt_info(const State& state, const Arguments<1>& in) {
  PyObject* plaintext = in[0];
  Object key = call_own<1>(state, state.generate_info_hash_cipher, kGenerateInfoHashCipher,
                           {plaintext}, info_key);
  Object ciphertext = call_own<2>(state, state.encrypt_with_slot_cipher, kEncryptWithSlotCipher,
                                  {plaintext, key.get()}, encrypt)
                          .value();
  return pair(std::move(ciphertext), std::move(key));
}

// decrypt_info and decrypt_with_aes_key_4 are the module's decryption under other names.
Outcome<Object> decrypt_alias(const State& state, const Arguments<2>& in) {
  return call_own<2>(state, state.decrypt_with_slot_cipher, kDecryptWithSlotCipher, {in[0], in[1]},
                     decrypt);
}

Object encrypt_with_aes_key_4(const State& state, const Arguments<2>& in) {
  PyObject* plaintext = in[0];
  Object key;
  if (in[1] == nullptr || in[1] == Py_None || PyUnicode_GET_LENGTH(in[1]) == 0) {
    key = call_own<0>(state, state.generate_aes_key_4, kGenerateAesKey4, {}, random_key);
  } else {
    key = Object::borrow(in[1]);
  }
  Object ciphertext = call_own<2>(state, state.encrypt_with_slot_cipher, kEncryptWithSlotCipher,
                                  {plaintext, key.get()}, encrypt)
                          .value();
  return pair(std::move(ciphertext), std::move(key));
}

// ---------------------------------------------------------------------------------------------

// An entry point: the call parsed by its signature, then the body.
template <std::size_t N, const Signature<N>& kSignature, auto Body>
PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<N> in;
  if (!kSignature.parse(args, nargs, kwnames, in)) return nullptr;
  return capture([&] { return Body(state_of<State>(module), in); });
}

void describe(MethodTable& table) {
  table
      .function(kGenerateInfoHashCipher, entry<1, kGenerateInfoHashCipher, info_key>,
                "生成信息的密钥N\n\n"
                "功能: 以UTF-8(surrogatepass)编码明文后计算SHA-256, 得到该信息的密钥N"
                "(信息完整哈希密文); 空文本同样计算。\n"
                "入参: plaintext (str) 信息明文。\n"
                "出参: str 64位小写十六进制密钥N。\n"
                "异常: TypeError 参数类型错误。")
      .function(kEncryptWithSlotCipher, entry<2, kEncryptWithSlotCipher, encrypt>,
                "使用密钥N加密\n\n"
                "功能: 以AES-256-CBC(PKCS7填充, 模块固定IV)加密明文, 结果为标准base64文本; "
                "相同明文与密钥总得到相同密文。\n"
                "入参: plaintext (str) 明文; key_n (str) 64位十六进制密钥(大小写均可)。\n"
                "出参: str base64密文。\n"
                "异常: SlotCipherError 密钥长度不是64、密钥非十六进制等任何加密失败, "
                "消息以\"SLOT_CIPHER 加密失败: \"开头; TypeError 参数类型错误。")
      .function(
          kDecryptWithSlotCipher, entry<2, kDecryptWithSlotCipher, decrypt>,
          "使用密钥N解密\n\n"
          "功能: base64解码(宽松, 与解释器的 base64.b64decode 相同)后以AES-256-CBC解密并去除PKCS7"
          "填充, 按严格UTF-8解码为文本。\n"
          "入参: ciphertext (str) base64密文; key_n (str) 64位十六进制密钥。\n"
          "出参: str 明文。\n"
          "异常: SlotCipherError 密钥错误、密文损坏、填充错误或明文不是有效UTF-8, "
          "消息以\"SLOT_CIPHER decrypt failed: \"开头; TypeError 参数类型错误。")
      .function(kEncryptInfo, entry<1, kEncryptInfo, encrypt_info>,
                "加密信息(自动生成密钥N)\n\n"
                "功能: 由明文生成密钥N, 再以该密钥加密明文。\n"
                "入参: plaintext (str) 信息明文。\n"
                "出参: Tuple[str, str] (密文, 密钥N)。\n"
                "异常: SlotCipherError 加密失败时原样抛出; TypeError 参数类型错误。")
      .function(kDecryptInfo, entry<2, kDecryptInfo, decrypt_alias>,
                "解密信息\n\n"
                "功能: 以密钥N解密信息密文, 同 decrypt_with_slot_cipher。\n"
                "入参: ciphertext (str) base64密文; key_n (str) 64位十六进制密钥。\n"
                "出参: str 明文。\n"
                "异常: SlotCipherError 解密失败时原样抛出; TypeError 参数类型错误。")
      .function(kGenerateAesKey4, entry<0, kGenerateAesKey4, random_key>,
                "生成一次性随机密钥\n\n"
                "功能: 从操作系统的安全随机源取32字节, 转为十六进制文本。\n"
                "入参: 无。\n"
                "出参: str 64位小写十六进制密钥, 每次调用不同。\n"
                "异常: 无。")
      .function(kEncryptWithAesKey4, entry<2, kEncryptWithAesKey4, encrypt_with_aes_key_4>,
                "使用一次性密钥加密\n\n"
                "功能: 以给定密钥加密明文; 未给密钥(None或空文本)时生成新的随机密钥。\n"
                "入参: plaintext (str) 明文; key (Optional[str]) 64位十六进制密钥。\n"
                "出参: Tuple[str, str] (密文, 实际使用的密钥)。\n"
                "异常: SlotCipherError 加密失败时原样抛出; TypeError 参数类型错误。")
      .function(kDecryptWithAesKey4, entry<2, kDecryptWithAesKey4, decrypt_alias>,
                "使用一次性密钥解密\n\n"
                "功能: 以一次性密钥解密密文, 同 decrypt_with_slot_cipher。\n"
                "入参: ciphertext (str) base64密文; key (str) 64位十六进制密钥。\n"
                "出参: str 明文。\n"
                "异常: SlotCipherError 解密失败时原样抛出; TypeError 参数类型错误。");
}

void exec(PyObject* module, State& state) {
  state.slot_cipher_error = add_error_class(module, "SlotCipherError", "SLOT_CIPHER 加密异常");
  state.encrypt_prefix = check(PyUnicode_FromString(kEncryptPrefix)).release();
  state.decrypt_prefix = check(PyUnicode_FromString(kDecryptPrefix)).release();
  state.generate_info_hash_cipher.bind_global(module, "generate_info_hash_cipher");
  state.encrypt_with_slot_cipher.bind_global(module, "encrypt_with_slot_cipher");
  state.decrypt_with_slot_cipher.bind_global(module, "decrypt_with_slot_cipher");
  state.generate_aes_key_4.bind_global(module, "generate_aes_key_4");
  state.token_hex.bind_import("secrets", "token_hex");
  state.a2b_base64 = import_from("binascii", "a2b_base64").release();
  // The ciphers are fetched now, with the GIL held: fetched by the first large call, with the GIL
  // released, a fork from another thread meanwhile would leave the child stuck at its first call.
  vyr::aes::prepare();
  state.fromhex =
      check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBytes_Type), "fromhex"))
          .release();
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.slot_cipher",
    "AES密钥N加密模块\n\n"
    "功能: 以AES-256-CBC(PKCS7填充, 固定IV)加密与解密信息文本, 密文为base64文本; "
    "提供信息的密钥N、一次性随机密钥及其包装函数。\n"
    "入参: 无(模块)。\n"
    "出参: 八个加解密函数与 SlotCipherError。\n"
    "异常: SlotCipherError 加密或解密失败。");

}  // namespace

PyMODINIT_FUNC PyInit_slot_cipher() { return g_module.init(); }
