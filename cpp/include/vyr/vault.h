// The root key record and the weight parameter as they are stored encrypted: the cipher key text
// cut from the root key hash, the record layout, the root key split, and the nine-digit expansion
// of a weight parameter.
//
// Texts are UTF-8 (lone surrogates in their three-byte form count as one code point). The AES work
// itself is the credential module's (a key text hashed into a key N, then the AES key-N cipher);
// these rules only prepare what it receives. Every cut and layout here is a stored format.
//
// Secrets: the record is built in a SecretBuffer, and the parts of a root key and the fields of a
// record are views of the text they come from, so that no copy of a secret outlives its use.
//
// Thread safety: pure functions, apart from the collaborators handed to expand_weight.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/collaborators.h"
#include "vyr/secret.h"

namespace vyr::vault {

// Characters of the root key hash, reversed, that form the cipher key text.
inline constexpr std::int64_t kCipherKeyLength = 30;
inline constexpr std::string_view kDefaultExpansion = "123456789";
inline constexpr std::string_view kRecordSeparator = "|";
inline constexpr std::string_view kRootKeySeparator = "_";

// Messages (of the plain Exception class) and log records of the module.
inline constexpr std::string_view kMissingWeightMessage =
    "Invalid root key format: missing weight parameter";
inline constexpr std::string_view kInvalidRecordMessage = "Invalid combined data format";
inline constexpr std::string_view kRootKeyDecryptLog = "Root key decryption failed: ";
inline constexpr std::string_view kRootKeyDecryptPrefix = "Decryption failed: ";
inline constexpr std::string_view kWeightDecryptPrefix = "Weight param decryption failed: ";

// The first 30 code points of `aes_key_2` in reverse order (all of it, reversed, when shorter).
std::string cipher_key_text(std::string_view aes_key_2);

// A root key can be encrypted only when it is non-empty and holds "_", which separates the weight
// parameter from the personal key.
bool has_weight_parameter(std::string_view root_key);

struct RootKeyParts {
  std::string_view personal_key;
  std::string_view weight_param;
};

// The root key with white space (the interpreter's str.isspace set) removed at both ends, split
// at every "_": the first two parts, as views of `root_key`. Requires
// has_weight_parameter(root_key).
RootKeyParts split_root_key(std::string_view root_key);

// root_key + "|" + migrate_key_hash + "|" + host_imprint, nothing escaped.
using Record = SecretBuffer<512>;
Record join_record(std::string_view root_key, std::string_view migrate_key_hash,
                   std::string_view host_imprint);

// The three fields of a record, as views of it; nothing when it does not split into exactly
// three at "|".
std::optional<std::array<std::string_view, 3>> split_record(std::string_view record);

// Nine characters of "123456789" read cyclically from position digit - 1 (1 -> "123456789",
// 9 -> "912345678"); the default expansion for a digit outside 1 to 9.
std::string expansion_of(std::int64_t digit);

// Whether a code point is a digit character (the interpreter's str.isdigit, for one character).
using DigitTest = std::function<bool(char32_t)>;
using vyr::DigitReader;

// The expansion of a weight parameter's first digit; the default expansion when the text is
// empty or holds any character that is not a digit. Only the first character is read.
std::string expand_weight(std::string_view weight_param, const DigitTest& is_digit,
                          const DigitReader& read_digit);

}  // namespace vyr::vault
