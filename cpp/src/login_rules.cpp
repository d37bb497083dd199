/*
 * Derives an account and password from a digest: each is a fixed-width cut of the digest, placed
 * by a 1-based digit or salt, with the digest's last few characters appended. The derived and
 * query paths digest a text of repeated parts, using digits read from the weight text as repeat
 * counts. They then place the cuts by the weight digits at positions salt4 and salt5. The
 * migration path digests a key and uses salt4 and salt5 themselves as the starts.
 */
#include "vyr/login_rules.h"

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::login {
namespace {

constexpr std::int64_t kAccountWidth = 5;
constexpr std::int64_t kPasswordWidth = 7;

// digest[start : start + width] + digest[-tail:]
std::string cut(std::string_view digest, std::int64_t start, std::int64_t width,
                std::int64_t tail) {
  // text::cut takes a stop rather than a width. Bounds outside the digest are clipped as slice
  // bounds are, so a cut that starts near the end comes out short instead of failing.
  return text::cut(digest, start, text::shifted(start, width), tail);
}

// A weight digit of 0 would start a cut before the first character; it counts as 1.
std::int64_t nonzero(std::int64_t digit) { return digit == 0 ? 1 : digit; }

// The weight digit at position salt4 places the account cut and the one at position salt5 places
// the password cut; salt1 and salt2 set their tails.
AccountPassword cut_credentials(std::string_view digest, std::string_view weight_text,
                                const salts::RuleSalts& salts, const DigitReader& read_digit) {
  const std::int64_t digit4 = weight_digit(weight_text, salts.salt4, read_digit);
  const std::int64_t digit5 = weight_digit(weight_text, salts.salt5, read_digit);
  return digit_cuts(digest, digit4, digit5, salts.salt1, salts.salt2);
}

}  // namespace

// Reads the character at a 1-based position and converts it with read_digit; a position past the
// end yields 1. A position of 0 or below counts from the end like a negative index. So in "58213"
// position 2 reads "8", position 0 reads "3", and position -5 throws the index error.
std::int64_t weight_digit(std::string_view weight_text, std::int64_t position,
                          const DigitReader& read_digit) {
  if (!text::is_ascii(weight_text)) {
    const auto length = static_cast<std::int64_t>(text::length(weight_text));
    if (length < position) return 1;
    return read_digit(text::at(weight_text, text::shifted(position, -1)));
  }
  // The decimal text of a weight is ASCII: a character is a byte, read in place.
  const auto length = static_cast<std::int64_t>(weight_text.size());
  if (length < position) return 1;
  std::int64_t index = text::shifted(position, -1);
  if (index < 0) index += length;
  // Raises the same index error, with the same unadjusted index, that text::at raises on the code
  // point path.
  if (index < 0 || index >= length) text::index_outside(length, text::shifted(position, -1));
  return read_digit(weight_text.substr(static_cast<std::size_t>(index), 1));
}

// A plain position follows the numeric rule above; any other one gives 1 when it does not reach a
// character, else the digit of its own character.
std::int64_t weight_digit(std::string_view weight_text, const DigitPosition& position,
                          const DigitReader& read_digit) {
  if (position.plain()) return weight_digit(weight_text, position.value, read_digit);
  if (!position.reaches()) return 1;
  return read_digit(position.character());
}

// Repeat counts come from the weight text at kStorageRepeatPosition, salt2 and salt1; a position
// past its end counts as 1.
AccountPassword derived_credentials(std::string_view info_type, std::string_view agent_name,
                                    std::string_view site_seal, std::string_view weight_text,
                                    const salts::RuleSalts& salts, const Digest& digest,
                                    const DigitReader& read_digit) {
  const std::int64_t repeat9 = weight_digit(weight_text, kStorageRepeatPosition, read_digit);
  const std::int64_t repeat_salt2 = weight_digit(weight_text, salts.salt2, read_digit);
  const std::int64_t repeat_salt1 = weight_digit(weight_text, salts.salt1, read_digit);
  text::RepeatedText combined;
  derived_text(info_type, agent_name, site_seal, repeat9, repeat_salt2, repeat_salt1, combined);
  const DigestText hash = digest(combined.view());
  require_digest_length(hash);
  return cut_credentials(hash, weight_text, salts, read_digit);
}

// Parts go in a fixed order: info type repeat9 times, site seal repeat_salt2 times, agent name
// repeat_salt1 times, then info type again. A count of 0 or below adds nothing for that part. With
// info "A" twice, seal "S" once and agent "G" three times, the text begins "AASGGG".
void derived_text(std::string_view info_type, std::string_view agent_name,
                  std::string_view site_seal, std::int64_t repeat9, std::int64_t repeat_salt2,
                  std::int64_t repeat_salt1, text::RepeatedText& out) {
  out.append(info_type, repeat9);
  out.append(site_seal, repeat_salt2);
  out.append(agent_name, repeat_salt1);
  out.append(info_type);
}

// Works like derived_credentials, but the disk id takes the site seal's place, and a single count
// read at kQueryRepeatPosition repeats both disk id and agent name.
AccountPassword query_credentials(std::string_view info_type, std::string_view agent_name,
                                  std::string_view disk_id, std::string_view weight_text,
                                  const salts::RuleSalts& salts, const Digest& digest,
                                  const DigitReader& read_digit) {
  const std::int64_t repeat9 = weight_digit(weight_text, kStorageRepeatPosition, read_digit);
  const std::int64_t repeat7 = weight_digit(weight_text, kQueryRepeatPosition, read_digit);
  text::RepeatedText combined;
  query_text(info_type, agent_name, disk_id, repeat9, repeat7, combined);
  const DigestText hash = digest(combined.view());
  return cut_credentials(hash, weight_text, salts, read_digit);
}

void query_text(std::string_view info_type, std::string_view agent_name, std::string_view disk_id,
                std::int64_t repeat9, std::int64_t repeat7, text::RepeatedText& out) {
  out.append(info_type, repeat9);
  out.append(disk_id, repeat7);
  out.append(agent_name, repeat7);
  out.append(info_type);
}

// Digits are 1-based, so each is made nonzero and moved down one to a 0-based start. With digit4
// 3, digit5 0, salt1 2 and salt2 4, the account is digest[2:7] plus the last 2 characters and the
// password is digest[0:7] plus the last 4.
AccountPassword digit_cuts(std::string_view digest, std::int64_t digit4, std::int64_t digit5,
                           std::int64_t salt1, std::int64_t salt2) {
  return {cut(digest, text::shifted(nonzero(digit4), -1), kAccountWidth, salt1),
          cut(digest, text::shifted(nonzero(digit5), -1), kPasswordWidth, salt2)};
}

AccountPassword migration_credentials(std::string_view migrate_key, const salts::RuleSalts& salts,
                                      const Digest& digest) {
  return migration_cuts(digest(migrate_key), salts);
}

// Unlike digit_cuts, the salts themselves are the 1-based starts and are not passed through
// nonzero.
AccountPassword migration_cuts(std::string_view migrate_key_digest, const salts::RuleSalts& salts) {
  return {cut(migrate_key_digest, text::shifted(salts.salt4, -1), kAccountWidth, salts.salt1),
          cut(migrate_key_digest, text::shifted(salts.salt5, -1), kPasswordWidth, salts.salt2)};
}

}  // namespace vyr::login
