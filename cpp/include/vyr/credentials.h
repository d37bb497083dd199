// The credential rules: the first database user's password, the environment cipher with its
// extract account and password, and the info cipher of an information item with its virtual
// account and password.
//
// Every rule is a pure function of its inputs and of the collaborators it is handed: the digest
// (the layer's sha256_hash, which callers may replace) and, for the info cipher, the digit reader
// and the salt reader. Salts arrive as machine integers; whoever reads them from a caller's
// dictionary decides what a missing or ill-typed value means. Positions count code points and
// slices follow the interpreter's rules (negative starts count from the end, the last 0
// characters are the whole text), which the tolerant paths reach with salts of 0 or below.
// Every digest, cut and repetition here is a stored format: a change loses users' data.
//
// Errors: vyr::ShortDigestError from the strict derivations; the failures of text::repeat for a
// repetition that cannot be held; anything the collaborators throw passes unchanged.
//
// Thread safety: the functions may run on any thread on which their collaborators may run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/account_password.h"
#include "vyr/collaborators.h"
#include "vyr/salts.h"
#include "vyr/text.h"

namespace vyr::credentials {

// The marker every failed hardware read carries, and what stands in for an empty identifier on
// the tolerant paths.
inline constexpr std::string_view kFailureMarker = "_FAIL";
inline constexpr std::string_view kCpuFallback = "CPU_FALLBACK";
inline constexpr std::string_view kDiskFallback = "DISK_FALLBACK";

using vyr::Digest;
using vyr::DigitReader;

// The repetition count of salt `number` ("salt<number>" of a salts dictionary), 1 when absent.
// Called only when the count is used, in the order the rule uses them.
using SaltReader = std::function<std::int64_t(int number)>;

// Strict derivations expect non-empty identifiers and salts 1 to 9 (their callers check both,
// with their own messages) and reject a short digest; tolerant ones check nothing, put the
// fallbacks in place of empty identifiers and slice without resetting any start.
enum class Derivation { strict, tolerant };

// Whether either identifier carries the failure marker: the tolerant paths apply.
bool collection_failed(std::string_view cpu_serial, std::string_view disk_id);

// ---------------------------------------------------------------------------------------------
// The first database user's password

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

// account = cipher[salt2 - 1 : 5] + cipher[-salt5:];
// password = cipher[salt1 - 1 : 20] + cipher[-salt1:].
// Strict: a start at or past the end becomes 0 and an end past the text its length (which
// changes nothing for texts of 64 characters and salts 1 to 9). Tolerant: ordinary slicing.
AccountPassword cut_credentials(std::string_view cipher, std::int64_t salt1, std::int64_t salt2,
                                std::int64_t salt5, Derivation derivation);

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

struct InfoItem {
  std::string_view info_type;
  std::string_view info_owner;
  std::string_view diff_1;  // empty when absent
  std::string_view diff_2;
  std::string_view diff_3;
  std::vector<std::string_view> ext_values;  // in ascending order of their names
  std::string_view site_seal;
  std::string_view weight_text;  // decimal text of the weight parameter
};

// The salt that repeats the extension value at `position` (0-based): 3, 4, 5, 6, 7, 8, 9, 10,
// 2, 1, then again from 3.
int ext_salt_number(std::size_t position);

// sha256(info_type * r9 + site_seal * salt2 + info_owner + diff_1 * salt3 + diff_2 * salt4
//        + diff_3 * salt5 + ext values * their cycle salts),
// r9 = safe_int(weight_text[8]) when the text is longer than 8, else 1, and 1 in place of 0.
// An empty difference or extension value adds nothing and its salt is not read; an empty
// extension value still takes its place in the cycle. No other count is corrected.
std::string info_cipher(const InfoItem& item, const SaltReader& salt, const DigitReader& safe_int,
                        const Digest& digest);

// account = cipher[salt4 : salt4 + 5] + cipher[-salt1:];
// password = cipher[salt5 : salt5 + 7] + cipher[-salt2:]; a salt of 0 counts as 1. The start is
// the salt itself, not the salt minus one.
AccountPassword virtual_credentials(std::string_view info_cipher, std::int64_t salt4,
                                    std::int64_t salt5, std::int64_t salt1, std::int64_t salt2);

}  // namespace vyr::credentials
