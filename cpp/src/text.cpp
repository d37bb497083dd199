#include "vyr/text.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "vyr/errors.h"

namespace vyr::text {
namespace {

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Clips a position the way the interpreter clips slice bounds.
std::size_t clip(std::int64_t position, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  if (position < 0) {
    position += length;
    return position < 0 ? 0 : static_cast<std::size_t>(position);
  }
  return position > length ? size : static_cast<std::size_t>(position);
}

}  // namespace

std::size_t length(std::string_view utf8) {
  // Every byte but a continuation byte (10xxxxxx) starts a code point. Eight bytes at a time:
  // bit 7 of a byte in `continuation` is set when the byte's top bits are 10, and the multiply
  // sums those eight bits into the top byte.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kByteSum = 0x0101010101010101ULL;
  std::size_t count = utf8.size();
  const char* position = utf8.data();
  std::size_t left = utf8.size();
  for (; left >= 8; position += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, 8);
    const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
    count -= static_cast<std::size_t>(((continuation >> 7) * kByteSum) >> 56);
  }
  for (; left > 0; ++position, --left)
    count -= is_continuation(static_cast<unsigned char>(*position));
  return count;
}

bool is_ascii(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* position = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; position += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; left > 0; ++position, --left) {
    if (static_cast<unsigned char>(*position) >= 0x80) return false;
  }
  return true;
}

std::size_t byte_offset(std::string_view utf8, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t position = 0; position < utf8.size(); ++position) {
    if (is_continuation(static_cast<unsigned char>(utf8[position]))) continue;
    if (seen == index) return position;
    ++seen;
  }
  return utf8.size();
}

std::string slice(std::string_view utf8, std::optional<std::int64_t> start,
                  std::optional<std::int64_t> stop) {
  const std::size_t size = length(utf8);
  const std::size_t from = start ? clip(*start, size) : 0;
  const std::size_t to = stop ? clip(*stop, size) : size;
  if (to <= from) return {};
  if (size == utf8.size()) return std::string(utf8.substr(from, to - from));
  const std::size_t first = byte_offset(utf8, from);
  const std::size_t end = first + byte_offset(utf8.substr(first), to - from);
  return std::string(utf8.substr(first, end - first));
}

std::string last(std::string_view utf8, std::int64_t count) {
  if (count == std::numeric_limits<std::int64_t>::min()) return {};
  return slice(utf8, -count, std::nullopt);
}

std::string at(std::string_view utf8, std::int64_t index) {
  const auto size = static_cast<std::int64_t>(length(utf8));
  if (index < 0) index += size;
  if (index < 0 || index >= size) throw Error(ErrorKind::index, "string index out of range");
  return slice(utf8, index, index + 1);
}

void append_repeated(std::string& out, std::string_view utf8, std::int64_t count) {
  if (count <= 0 || utf8.empty()) return;
  if (static_cast<std::uint64_t>(count) > (out.max_size() - out.size()) / utf8.size()) {
    throw std::bad_alloc();
  }
  out.reserve(out.size() + utf8.size() * static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) out.append(utf8);
}

std::string repeat(std::string_view utf8, std::int64_t count) {
  std::string out;
  append_repeated(out, utf8, count);
  return out;
}

std::uint64_t code_point_sum(std::string_view utf8) {
  std::uint64_t sum = 0;
  std::size_t position = 0;
  while (position < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[position]);
    std::uint32_t code_point = lead;
    std::size_t extra = 0;
    if (lead >= 0xF0) {
      code_point = lead & 0x07;
      extra = 3;
    } else if (lead >= 0xE0) {
      code_point = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xC0) {
      code_point = lead & 0x1F;
      extra = 1;
    }
    for (std::size_t i = 1; i <= extra && position + i < utf8.size(); ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[position + i]) & 0x3F);
    }
    sum += code_point;
    position += extra + 1;
  }
  return sum;
}

}  // namespace vyr::text
