// The derived, query and migration credentials: an extract account and password cut from one
// digest at positions chosen by salts and weight digits.
//
// The rules are pure functions of their inputs and of the collaborators they are handed: the
// digest (the layer's sha256_hash, which callers may replace) and the digit reader (the
// collaborator safe_int). Checks of arguments and salts happen before a rule runs, with the
// messages and salt tables below, applied by whoever holds the caller's values; a rule only
// derives. Positions count code points and slices follow the interpreter's rules, which the query
// and migration rules reach with salts outside 1 to 9 (they check no range): a salt of 0 takes the
// whole digest as a tail, a start below 0 counts from the end. Every repetition, digest and cut is
// a stored format.
//
// Errors: vyr::ShortDigestError from the storage rule; text::at's failure for a weight position
// left of the text; the failures of text::repeat for a repetition that cannot be held; whatever
// the collaborators throw passes unchanged.
//
// Thread safety: the rules may run on any thread on which their collaborators may run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vyr/account_password.h"
#include "vyr/collaborators.h"
#include "vyr/salt_checks.h"
#include "vyr/salts.h"
#include "vyr/text.h"

namespace vyr::login {

using vyr::Digest;
using vyr::DigitReader;

// Messages of the module's CredentialGenerationError.
inline constexpr std::string_view kDerivedEmptyMessage =
    "信息类型、Agent名称和初始环境密文不能为空";
inline constexpr std::string_view kQueryEmptyMessage = "信息类型、Agent名称和硬盘ID不能为空";
inline constexpr std::string_view kWeightMessage = "权重参数必须是正整数";
inline constexpr std::string_view kEmptyMigrateKeyMessage = "迁移密钥不能为空";
inline constexpr std::string_view kEmptyEncryptMessage = "明文和密钥不能为空";
inline constexpr std::string_view kEmptyDecryptMessage = "密文和密钥不能为空";

// The salts each rule requires, tested after its texts and (storage and query) the weight's sign.
// The query rule tests no range; the migration rule only that the dict is not empty, and reads
// kMigrationSaltOrder in that order, a salt absent or false in the truth sense counting as 1.
inline constexpr salts::SaltChecks<4> kDerivedChecks{.required = {1, 2, 4, 5},
                                                     .missing = salts::kMissingSaltMessage,
                                                     .names_key = true,
                                                     .out_of_range = salts::kSaltRangeMessage};
inline constexpr salts::SaltChecks<4> kQueryChecks{
    .required = {1, 2, 4, 5}, .missing = salts::kMissingSaltMessage, .names_key = true};
inline constexpr salts::SaltChecks<0> kMigrationChecks{.empty = "动态盐不能为空"};
inline constexpr std::array<int, 4> kMigrationSaltOrder = {4, 1, 5, 2};

// The weight digit at 1-based `position`: read_digit(weight_text[position - 1]) when the text has
// at least `position` characters (a position of 0 or below indexes from the end, as the
// interpreter does), otherwise 1.
std::int64_t weight_digit(std::string_view weight_text, std::int64_t position,
                          const DigitReader& read_digit);

// A weight digit position as a caller holds it: plain, a machine integer the rule compares and
// indexes with itself, or a value only the caller's language compares with the text's length
// (`reaches`: len(weight_text) >= position) and indexes the text with (`character`:
// weight_text[position - 1], as UTF-8).
struct DigitPosition {
  std::int64_t value = 0;  // when plain
  std::function<bool()> reaches{};
  std::function<std::string()> character{};

  bool plain() const noexcept { return !reaches; }
};

// The same rule at a position of either kind.
std::int64_t weight_digit(std::string_view weight_text, const DigitPosition& position,
                          const DigitReader& read_digit);

// Storage rule:
//   digest = sha256(info_type * w[9] + site_seal * w[salt2] + agent_name * w[salt1] + info_type)
//   account  = digest[d4 - 1 : d4 + 4] + digest[-salt1:],  d4 = w[salt4] or 1 when 0
//   password = digest[d5 - 1 : d5 + 6] + digest[-salt2:],  d5 = w[salt5] or 1 when 0
// A digest shorter than 64 characters fails with ShortDigestError.
AccountPassword derived_credentials(std::string_view info_type, std::string_view agent_name,
                                    std::string_view site_seal, std::string_view weight_text,
                                    const salts::RuleSalts& salts, const Digest& digest,
                                    const DigitReader& read_digit);

// The storage rule in its steps, for a binding that reads the weight digits at the salts itself
// (a salt within 1 to 9 may still be no int, and its digit is read only when the text reaches it),
// takes the digest and cuts it: the combined text of the weight digits at kStorageRepeatPosition,
// salt2 and salt1, written to `out`.
inline constexpr std::int64_t kStorageRepeatPosition = 9;
void derived_text(std::string_view info_type, std::string_view agent_name,
                  std::string_view site_seal, std::int64_t repeat9, std::int64_t repeat_salt2,
                  std::int64_t repeat_salt1, text::RepeatedText& out);

// Query rule: the disk id in place of the environment cipher, weight digits 9 and 7 fixed:
//   digest = sha256(info_type * w[9] + disk_id * w[7] + agent_name * w[7] + info_type)
// and the cuts of the storage rule; the digest's length is not checked.
AccountPassword query_credentials(std::string_view info_type, std::string_view agent_name,
                                  std::string_view disk_id, std::string_view weight_text,
                                  const salts::RuleSalts& salts, const Digest& digest,
                                  const DigitReader& read_digit);

// The query rule in its steps, for a binding that reads the weight digits itself: the query rule
// checks no salt, so each use of one must run as the interpreter runs it, in the rule's order (the
// text and its digest, then the digits at salt4 and salt5, then the tails). The combined text of
// the weight digits at kStorageRepeatPosition and kQueryRepeatPosition, written to `out`.
inline constexpr std::int64_t kQueryRepeatPosition = 7;
void query_text(std::string_view info_type, std::string_view agent_name, std::string_view disk_id,
                std::int64_t repeat9, std::int64_t repeat7, text::RepeatedText& out);
// The cuts of the storage and query rules, given d4 = w[salt4] and d5 = w[salt5] (a digit of 0
// counting as 1):
//   account  = digest[d4 - 1 : d4 + 4] + digest[-salt1:]
//   password = digest[d5 - 1 : d5 + 6] + digest[-salt2:]
AccountPassword digit_cuts(std::string_view digest, std::int64_t digit4, std::int64_t digit5,
                           std::int64_t salt1, std::int64_t salt2);

// Migration rule: digest = sha256(migrate_key);
//   account  = digest[salt4 - 1 : salt4 + 4] + digest[-salt1:]
//   password = digest[salt5 - 1 : salt5 + 6] + digest[-salt2:]
AccountPassword migration_credentials(std::string_view migrate_key, const salts::RuleSalts& salts,
                                      const Digest& digest);
// The same cuts of a digest already computed.
AccountPassword migration_cuts(std::string_view migrate_key_digest, const salts::RuleSalts& salts);

}  // namespace vyr::login
