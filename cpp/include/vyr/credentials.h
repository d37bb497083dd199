// The credential rules: the first database user's password, the environment cipher with its
// extract account and password, and the info cipher of an information item with its virtual
// account and password.
//
// Every rule is a pure function of its inputs and of the collaborators it is handed: the digest
// (the layer's sha256_hash, which callers may replace) and, for the info cipher, the digit reader
// and the salt reader. Salts arrive as machine integers (the info cipher's may also arrive as not
// plain, for the caller's language to use); whoever reads them from a caller's dictionary decides
// what a missing or ill-typed value means. Positions count code points and
// slices follow the interpreter's rules (negative starts count from the end, the last 0
// characters are the whole text), which the tolerant paths reach with salts of 0 or below.
// Every digest, cut and repetition here is a stored format: a change loses users' data.
//
// Errors: vyr::ShortDigestError from the strict derivations; the failures of text::repeat for a
// repetition that cannot be held; for the info cipher, vyr::Error where an operation it needs is
// absent (InfoOperations); anything the collaborators throw passes unchanged.
//
// Thread safety: the functions may run on any thread on which their collaborators may run.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/account_password.h"
#include "vyr/collaborators.h"
#include "vyr/joined_parts.h"
#include "vyr/salt_checks.h"
#include "vyr/salts.h"
#include "vyr/text.h"

namespace vyr::credentials {

// The marker every failed hardware read carries, and what stands in for an empty identifier on
// the tolerant paths.
inline constexpr std::string_view kFailureMarker = "_FAIL";
inline constexpr std::string_view kCpuFallback = "CPU_FALLBACK";
inline constexpr std::string_view kDiskFallback = "DISK_FALLBACK";

// The refusal of an empty CPU serial or disk id by the strict user password and environment
// cipher, tested before their salts.
inline constexpr std::string_view kEmptyIdentifiersMessage = "CPU序列号和硬盘ID不能为空";

using vyr::Digest;
using vyr::DigitReader;

// A repetition count as read: plain, an integer the core repeats text by itself, or not (the
// caller's language multiplies by it).
struct Count {
  Count(std::int64_t count = 1) : value(count) {}  // NOLINT: a plain count reads as its integer
  static Count odd() {
    Count count;
    count.plain = false;
    return count;
  }
  std::int64_t value;
  bool plain = true;
};

// The repetition count of salt `number` ("salt<number>" of a salts dictionary), 1 when absent.
// Called as the rule reads the salts, in its order.
using SaltReader = std::function<Count(int number)>;

// Strict derivations expect non-empty identifiers and salts 1 to 9 (their callers check both, with
// the messages and salt tables below, before the derivation) and reject a short digest; tolerant
// ones check nothing, put the fallbacks in place of empty identifiers and slice without resetting
// any start.
enum class Derivation { strict, tolerant };

// Whether either identifier carries the failure marker: the tolerant paths apply.
bool collection_failed(std::string_view cpu_serial, std::string_view disk_id);

// ---------------------------------------------------------------------------------------------
// The first database user's password

// An empty dict lacks every key: the one refusal answers both.
inline constexpr salts::SaltChecks<3> kUserPasswordChecks{
    .required = {1, 2, 3},
    .missing = "动态盐不完整，需要salt1、salt2、salt3",
    .out_of_range = salts::kSaltRangeMessage};

struct UserPasswordSalts {
  std::int64_t salt1 = 1;
  std::int64_t salt2 = 1;
  std::int64_t salt3 = 1;
};

// digest = sha256(disk_id * salt1 + cpu_serial * salt2);
// password = digest[salt3 - 1 : 25] + digest[-5:]  (30 - salt3 + 1 characters for valid salts).
// Strict: ShortDigestError below 64 characters; a start at or past the end is reset to 0.
std::string user_password(std::string_view cpu_serial, std::string_view disk_id,
                          const UserPasswordSalts& salts, const Digest& digest,
                          Derivation derivation);

// The rule's steps apart, for a caller that holds the digest itself: the hashed text
// disk_id * salt1 + cpu_serial * salt2 (with the tolerant fallbacks) appended to `out`, and the
// cut of a digest (its length already required when strict).
void user_password_text(std::string_view cpu_serial, std::string_view disk_id, std::int64_t salt1,
                        std::int64_t salt2, Derivation derivation, text::RepeatedText& out);
std::string user_password_cut(std::string_view digest, std::int64_t salt3, Derivation derivation);

// ---------------------------------------------------------------------------------------------
// The environment cipher

struct SiteSeal {
  std::string cipher;
  AccountPassword credentials;
};

inline constexpr salts::SaltChecks<4> kSiteSealChecks{.required = {1, 2, 4, 5},
                                                      .missing = salts::kMissingSaltMessage,
                                                      .names_key = true,
                                                      .out_of_range = salts::kSaltRangeMessage};

// The extraction from a stored cipher: its refusal of a text too short to be one (tested first),
// and of its salts.
inline constexpr std::string_view kInvalidCipherMessage = "环境密文格式无效";
inline constexpr salts::SaltChecks<3> kExtractionChecks{.required = {1, 2, 5},
                                                        .missing = salts::kMissingSaltMessage,
                                                        .names_key = true,
                                                        .out_of_range = salts::kSaltRangeMessage};

// account = cipher[salt2 - 1 : 5] + cipher[-salt5:];
// password = cipher[salt1 - 1 : 20] + cipher[-salt1:].
// Strict: a start at or past the end becomes 0 and an end past the text its length (which
// changes nothing for texts of 64 characters and salts 1 to 9). Tolerant: ordinary slicing.
AccountPassword cut_credentials(std::string_view cipher, std::int64_t salt1, std::int64_t salt2,
                                std::int64_t salt5, Derivation derivation);

// The same cuts with each salt as the slice that uses it converts it: account_start is salt2,
// account_tail salt5, password_start and password_tail salt1, each converted where it is used (a
// caller's object may convert to one value as a start and to another as a tail).
struct CipherCuts {
  std::int64_t account_start = 1;
  std::int64_t account_tail = 1;
  std::int64_t password_start = 1;
  std::int64_t password_tail = 1;
};
AccountPassword cut_credentials(std::string_view cipher, const CipherCuts& cuts,
                                Derivation derivation);

// cipher = sha256(disk_id * salt4 + cpu_serial * salt2), with its cut. Strict: ShortDigestError
// below 64 characters.
SiteSeal site_seal(std::string_view cpu_serial, std::string_view disk_id,
                   const salts::RuleSalts& salts, const Digest& digest, Derivation derivation);

// The hashed text disk_id * salt4 + cpu_serial * salt2 (with the tolerant fallbacks), appended to
// `out`, for a caller that holds the digest itself and cuts it with cut_credentials.
void site_seal_text(std::string_view cpu_serial, std::string_view disk_id, std::int64_t salt4,
                    std::int64_t salt2, Derivation derivation, text::RepeatedText& out);

// ---------------------------------------------------------------------------------------------
// The info cipher

// Its refusals (ValueError), tested in this order before anything is read.
inline constexpr std::string_view kSiteSealUnsetMessage = "初始环境密文未初始化";
inline constexpr std::string_view kWeightOrSaltsUnsetMessage = "权重参数或动态盐未初始化";

// A value the info cipher repeats or sorts by: text, or a value that is not text (an extension
// field's name or value of another type, the ninth weight digit as a replaced reader gave it),
// which only the caller's language tests, compares and multiplies; the core knows it by the
// caller's `handle`.
struct ItemValue {
  std::string_view text;
  bool other = false;
  std::size_t handle = 0;

  ItemValue(std::string_view utf8 = {}) : text(utf8) {}  // NOLINT: a text reads as itself
  static ItemValue of_other(std::size_t handle) {
    ItemValue value;
    value.other = true;
    value.handle = handle;
    return value;
  }
};

// An extension field as read from the caller's dict.
struct ExtField {
  ItemValue name;
  ItemValue value;
};

struct InfoItem {
  std::string_view info_type;
  std::string_view info_owner;
  std::string_view diff_1;  // empty when absent
  std::string_view diff_2;
  std::string_view diff_3;
  // The extension fields in the dict's order, asked for once, where the rule sorts them: after
  // the difference fields are repeated. Unset: none. The fields it returns a view of (and their
  // texts) must outlive the call: a function returning a temporary vector leaves the view
  // dangling.
  std::function<std::span<const ExtField>()> ext_fields;
  std::string_view site_seal;
  std::string_view weight_text;  // decimal text of the weight parameter
};

// The ninth weight digit, as the digit reader gives it for one character: plain, or a value of
// the caller's (a replaced reader's), kept under number 0 for InfoOperations.
using CountReader = std::function<Count(std::string_view character)>;

// `value == 0` for salt `number` (0: the ninth weight digit) that is not plain.
using ZeroTest = std::function<bool(int number)>;

// What the caller's language does where the core does not answer for the info cipher. Where an
// operation is left empty the core fails instead, with a vyr::Error of kind type and a text of its
// own.
struct InfoOperations {
  // `value * count` for salt `number` (0: the ninth weight digit's count) where the core does not
  // repeat: a count that is not plain, a repetition too long to build here, or an extension value
  // that is not text, which is first tested for truth (`if value:`; absent when false).
  std::function<Part(const ItemValue& value, const Count& count, int number)> multiply;
  ZeroTest equals_zero;
  // sorted(fields) where a name is not text, by the caller's own comparisons: the fields'
  // positions in ascending order of (name, value).
  std::function<std::vector<std::size_t>(std::span<const ExtField> fields)> sort;
  // The join failing at a part that is not text.
  JoinFailure join_failure;
};

// `if value == 0: value = 1` for salt `number` (0: the ninth weight digit), the rule the info
// cipher's ninth digit and the virtual credentials' salts share: a plain count compared here, any
// other by `equals_zero` (without it, a vyr::Error of kind type).
Count one_for_zero(const Count& count, int number, const ZeroTest& equals_zero);

// The salt that repeats the extension value at `position` (0-based): 3, 4, 5, 6, 7, 8, 9, 10,
// 2, 1, then again from 3.
int ext_salt_number(std::size_t position);

// sha256(info_type * r9 + site_seal * salt2 + info_owner + diff_1 * salt3 + diff_2 * salt4
//        + diff_3 * salt5 + ext values * their cycle salts),
// r9 = safe_int(weight_text[8]) when the text is longer than 8, else 1, and 1 in place of 0.
// Salts are read as the rule reads them: salt2, then salt3, salt4 and salt5 together, then each
// extension value's, in their order. The extension fields are sorted by name (then value) where
// every name is text, by code point, otherwise by InfoOperations::sort. An empty difference or
// extension value is not multiplied; an empty difference is still a part of the join, an empty
// extension value is none but takes its place in the cycle. No other count is corrected.
std::string info_cipher(const InfoItem& item, const SaltReader& salt, const CountReader& safe_int,
                        const Digest& digest, const InfoOperations& operations = {});

// What the caller's language does for a salt of the virtual credentials that is not plain.
struct VirtualOperations {
  ZeroTest equals_zero;
  // The salt of `text[salt:salt + span]` as that slice converts it.
  std::function<std::int64_t(int number, std::int64_t span)> start;
  // n of `text[-salt:]` as that slice converts it.
  std::function<std::int64_t(int number)> tail;
};

// account = cipher[salt4 : salt4 + 5] + cipher[-salt1:];
// password = cipher[salt5 : salt5 + 7] + cipher[-salt2:]; a salt of 0 counts as 1 (each tested in
// the order 4, 5, 1, 2, before any is used). The start is the salt itself, not the salt minus one.
AccountPassword virtual_credentials(std::string_view info_cipher, const Count& salt4,
                                    const Count& salt5, const Count& salt1, const Count& salt2,
                                    const VirtualOperations& operations = {});

}  // namespace vyr::credentials
