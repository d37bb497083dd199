#include "vyr/login_rules.h"

#include <algorithm>

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::login {
namespace {

constexpr std::int64_t kAccountWidth = 5;
constexpr std::int64_t kPasswordWidth = 7;
constexpr std::int64_t kStorageRepeatPosition = 9;
constexpr std::int64_t kQueryRepeatPosition = 7;
constexpr std::int64_t kDigestLength = 64;

// Keeps the arithmetic below within 64 bits; a text is never this long, so slicing clips alike.
constexpr std::int64_t kLimit = std::int64_t{1} << 62;
std::int64_t bounded(std::int64_t value) { return std::clamp(value, -kLimit, kLimit); }

// digest[start : start + width] + digest[-tail:]
std::string cut(std::string_view digest, std::int64_t start, std::int64_t width,
                std::int64_t tail) {
  start = bounded(start);
  return text::slice(digest, start, start + width) + text::last(digest, bounded(tail));
}

// A weight digit of 0 would start a cut before the first character; it counts as 1.
std::int64_t nonzero(std::int64_t digit) { return digit == 0 ? 1 : bounded(digit); }

Credentials cut_credentials(std::string_view digest, std::string_view weight_text,
                            const Salts& salts, const DigitReader& read_digit) {
  const std::int64_t digit4 = weight_digit(weight_text, salts.salt4, read_digit);
  const std::int64_t digit5 = weight_digit(weight_text, salts.salt5, read_digit);
  return digit_cuts(digest, digit4, digit5, salts.salt1, salts.salt2);
}

}  // namespace

std::int64_t weight_digit(std::string_view weight_text, std::int64_t position,
                          const DigitReader& read_digit) {
  const auto length = static_cast<std::int64_t>(text::length(weight_text));
  if (length < position) return 1;
  return read_digit(text::at(weight_text, bounded(position) - 1));
}

Credentials derived_credentials(std::string_view info_type, std::string_view agent_name,
                                std::string_view site_seal, std::string_view weight_text,
                                const Salts& salts, const Digest& digest,
                                const DigitReader& read_digit) {
  const std::int64_t repeat9 = weight_digit(weight_text, kStorageRepeatPosition, read_digit);
  const std::int64_t repeat_salt2 = weight_digit(weight_text, salts.salt2, read_digit);
  const std::int64_t repeat_salt1 = weight_digit(weight_text, salts.salt1, read_digit);
  std::string combined;
  text::append_repeated(combined, info_type, repeat9);
  text::append_repeated(combined, site_seal, repeat_salt2);
  text::append_repeated(combined, agent_name, repeat_salt1);
  combined += info_type;
  const std::string hash = digest(combined);
  if (static_cast<std::int64_t>(text::length(hash)) < kDigestLength) {
    throw Error(ErrorKind::value, std::string(kShortDigestMessage));
  }
  return cut_credentials(hash, weight_text, salts, read_digit);
}

Credentials query_credentials(std::string_view info_type, std::string_view agent_name,
                              std::string_view disk_id, std::string_view weight_text,
                              const Salts& salts, const Digest& digest,
                              const DigitReader& read_digit) {
  const std::string hash =
      digest(query_text(info_type, agent_name, disk_id, weight_text, read_digit));
  return cut_credentials(hash, weight_text, salts, read_digit);
}

std::string query_text(std::string_view info_type, std::string_view agent_name,
                       std::string_view disk_id, std::string_view weight_text,
                       const DigitReader& read_digit) {
  const std::int64_t repeat9 = weight_digit(weight_text, kStorageRepeatPosition, read_digit);
  const std::int64_t repeat7 = weight_digit(weight_text, kQueryRepeatPosition, read_digit);
  std::string combined;
  text::append_repeated(combined, info_type, repeat9);
  text::append_repeated(combined, disk_id, repeat7);
  text::append_repeated(combined, agent_name, repeat7);
  combined += info_type;
  return combined;
}

Credentials digit_cuts(std::string_view digest, std::int64_t digit4, std::int64_t digit5,
                       std::int64_t salt1, std::int64_t salt2) {
  const std::int64_t start4 = nonzero(digit4) - 1;
  const std::int64_t start5 = nonzero(digit5) - 1;
  return {cut(digest, start4, kAccountWidth, salt1), cut(digest, start5, kPasswordWidth, salt2)};
}

Credentials migration_credentials(std::string_view migrate_key, const Salts& salts,
                                  const Digest& digest) {
  return migration_cuts(digest(migrate_key), salts);
}

Credentials migration_cuts(std::string_view migrate_key_digest, const Salts& salts) {
  return {cut(migrate_key_digest, bounded(salts.salt4) - 1, kAccountWidth, salts.salt1),
          cut(migrate_key_digest, bounded(salts.salt5) - 1, kPasswordWidth, salts.salt2)};
}

}  // namespace vyr::login
