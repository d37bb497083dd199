#include "vyr/credentials.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::credentials {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Salts reach slices clamped to 64 bits, as the interpreter clamps slice positions; offsets
// must not wrap around, and saturating keeps every position on the side of the text it was on.
std::int64_t shifted(std::int64_t value, std::int64_t offset) {
  if (offset > 0 && value > kMax - offset) return kMax;
  if (offset < 0 && value < kMin - offset) return kMin;
  return value + offset;
}

// Bytes that text * count takes, or 0 where the count is not positive or the size is out of the
// ordinary (append_repeated then decides what happens).
std::size_t repeated_size(std::string_view utf8, std::int64_t count) {
  constexpr std::int64_t kOrdinary = std::int64_t{1} << 30;
  if (count <= 0 || utf8.empty() || count > kOrdinary / static_cast<std::int64_t>(utf8.size())) {
    return 0;
  }
  return utf8.size() * static_cast<std::size_t>(count);
}

// digest(first * first_count + second * second_count). The combined text of typical identifiers
// and salts fits on the stack; longer ones are built in a string.
std::string digest_of_repeated_pair(const Digest& digest, std::string_view first,
                                    std::int64_t first_count, std::string_view second,
                                    std::int64_t second_count) {
  constexpr std::size_t kOnStack = 2048;
  const std::size_t first_size = repeated_size(first, first_count);
  const std::size_t second_size = repeated_size(second, second_count);
  const bool sized = (first_size != 0 || first_count <= 0 || first.empty()) &&
                     (second_size != 0 || second_count <= 0 || second.empty());
  if (sized && first_size + second_size <= kOnStack) {
    std::array<char, kOnStack> buffer;
    char* end = buffer.data();
    for (std::int64_t i = 0; i < first_count; ++i, end += first.size()) {
      std::memcpy(end, first.data(), first.size());
    }
    for (std::int64_t i = 0; i < second_count; ++i, end += second.size()) {
      std::memcpy(end, second.data(), second.size());
    }
    return digest(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
  }
  std::string combined;
  combined.reserve(first_size + second_size);
  append_repeated(combined, first, first_count);
  append_repeated(combined, second, second_count);
  return digest(combined);
}

std::int64_t text_length(std::string_view utf8) {
  return static_cast<std::int64_t>(text::length(utf8));
}

// A slice bound clipped to a text of `size` code points, as the interpreter clips it.
std::size_t clip(std::int64_t position, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  if (position < 0) return position < -length ? 0 : static_cast<std::size_t>(position + length);
  return position > length ? size : static_cast<std::size_t>(position);
}

// text[start:end] + text[-tail:]: the shape of every cut of the environment cipher and the user
// password. Strict cuts reset a start past the end to 0 and clip the end to the text.
std::string cut(std::string_view utf8, std::int64_t start, std::int64_t end, std::int64_t tail,
                Derivation derivation) {
  const std::size_t size = text::length(utf8);
  if (derivation == Derivation::strict) {
    if (start >= static_cast<std::int64_t>(size)) start = 0;
    if (static_cast<std::int64_t>(size) < end) end = static_cast<std::int64_t>(size);
  }
  if (size != utf8.size()) return text::slice(utf8, start, end) + text::last(utf8, tail);
  // An ASCII text (every digest) is cut by byte, without scanning it again.
  const std::size_t from = clip(start, size);
  const std::size_t to = std::max(from, clip(end, size));
  const std::size_t tail_from = tail == kMin ? size : clip(-tail, size);
  std::string result;
  result.reserve(to - from + size - tail_from);
  result.append(utf8.substr(from, to - from));
  result.append(utf8.substr(tail_from));
  return result;
}

}  // namespace

bool collection_failed(std::string_view cpu_serial, std::string_view disk_id) {
  return text::contains(cpu_serial, kFailureMarker) || text::contains(disk_id, kFailureMarker);
}

void append_repeated(std::string& out, std::string_view utf8, std::int64_t count) {
  if (count <= 0 || utf8.empty()) return;
  // Code points never outnumber bytes: only a long repetition needs them counted.
  if (static_cast<std::int64_t>(utf8.size()) > kMax / count && text_length(utf8) > kMax / count) {
    throw Error(ErrorKind::overflow, "repeated string is too long");
  }
  text::append_repeated(out, utf8, count);
}

// ---------------------------------------------------------------------------------------------

std::string user_password(std::string_view cpu_serial, std::string_view disk_id,
                          const UserPasswordSalts& salts, const Digest& digest,
                          Derivation derivation) {
  if (derivation == Derivation::tolerant) {
    if (cpu_serial.empty()) cpu_serial = kCpuFallback;
    if (disk_id.empty()) disk_id = kDiskFallback;
  }
  const std::string hash_value =
      digest_of_repeated_pair(digest, disk_id, salts.salt1, cpu_serial, salts.salt2);
  if (derivation == Derivation::strict && text_length(hash_value) < kDigestLength) {
    throw ShortDigestError();
  }
  return cut(hash_value, shifted(salts.salt3, -1), 25, 5, derivation);
}

// ---------------------------------------------------------------------------------------------

ExtractedCredentials cut_credentials(std::string_view cipher, std::int64_t salt1,
                                     std::int64_t salt2, std::int64_t salt5,
                                     Derivation derivation) {
  return ExtractedCredentials{cut(cipher, shifted(salt2, -1), 5, salt5, derivation),
                              cut(cipher, shifted(salt1, -1), 20, salt1, derivation)};
}

SiteSeal site_seal(std::string_view cpu_serial, std::string_view disk_id,
                   const SiteSealSalts& salts, const Digest& digest, Derivation derivation) {
  if (derivation == Derivation::tolerant) {
    if (cpu_serial.empty()) cpu_serial = kCpuFallback;
    if (disk_id.empty()) disk_id = kDiskFallback;
  }
  SiteSeal result;
  result.cipher = digest_of_repeated_pair(digest, disk_id, salts.salt4, cpu_serial, salts.salt2);
  if (derivation == Derivation::strict && text_length(result.cipher) < kDigestLength) {
    throw ShortDigestError();
  }
  result.credentials =
      cut_credentials(result.cipher, salts.salt1, salts.salt2, salts.salt5, derivation);
  return result;
}

// ---------------------------------------------------------------------------------------------

int ext_salt_number(std::size_t position) {
  static constexpr std::array<int, 10> kCycle = {3, 4, 5, 6, 7, 8, 9, 10, 2, 1};
  return kCycle[position % kCycle.size()];
}

std::string info_cipher(const InfoItem& item, const SaltReader& salt, const DigitReader& safe_int,
                        const Digest& digest) {
  std::int64_t repeat_9 = 1;
  if (text::length(item.weight_text) > 8) repeat_9 = safe_int(text::at(item.weight_text, 8));
  if (repeat_9 == 0) repeat_9 = 1;

  std::string components;
  append_repeated(components, item.info_type, repeat_9);
  append_repeated(components, item.site_seal, salt(2));
  components += item.info_owner;
  // Empty pieces never read their salt: a bad salt beside an absent field is no failure.
  const std::array<std::pair<std::string_view, int>, 3> differences = {
      {{item.diff_1, 3}, {item.diff_2, 4}, {item.diff_3, 5}}};
  for (const auto& [value, number] : differences) {
    if (!value.empty()) append_repeated(components, value, salt(number));
  }
  for (std::size_t position = 0; position < item.ext_values.size(); ++position) {
    const std::string_view value = item.ext_values[position];
    if (!value.empty()) append_repeated(components, value, salt(ext_salt_number(position)));
  }
  return digest(components);
}

VirtualCredentials virtual_credentials(std::string_view info_cipher, std::int64_t salt4,
                                       std::int64_t salt5, std::int64_t salt1, std::int64_t salt2) {
  const auto nonzero = [](std::int64_t value) { return value == 0 ? std::int64_t{1} : value; };
  salt4 = nonzero(salt4);
  salt5 = nonzero(salt5);
  salt1 = nonzero(salt1);
  salt2 = nonzero(salt2);
  return VirtualCredentials{
      text::slice(info_cipher, salt4, shifted(salt4, 5)) + text::last(info_cipher, salt1),
      text::slice(info_cipher, salt5, shifted(salt5, 7)) + text::last(info_cipher, salt2)};
}

}  // namespace vyr::credentials
