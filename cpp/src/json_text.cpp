/*
 * Writes and reads flat JSON objects over text stored in 1-, 2- or 4-byte code units, dispatching
 * on the width to templates. object_size gives exactly the number of units write_object produces,
 * so callers size the buffer with it first. Both follow the same escape rules: escape_extra
 * mirrors the switch in write_string. read_flat_object accepts only an object whose member values
 * are strings or integers. It records string spans as positions in the input and decodes to code
 * points only once a backslash appears. Malformed or unsupported input gives nullopt.
 */
#include "vyr/json_text.h"

#include <charconv>
#include <cstring>

namespace vyr::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Extra code units the escaped form of `c` takes beyond the character itself.
constexpr std::size_t escape_extra(std::uint32_t c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
      return 1;
    default:
      return c < 0x20 ? 5 : 0;
  }
}

template <class Unit>
std::size_t escaped_size(const Unit* units, std::size_t size) {
  // Each unit yields at least itself. Only control characters, quotes and backslashes add more,
  // and units of 0x80 and above pass unchanged.
  std::size_t total = size;
  for (std::size_t i = 0; i < size; ++i) {
    if (units[i] < 0x20 || units[i] == '"' || units[i] == '\\') total += escape_extra(units[i]);
  }
  return total;
}

template <class Out>
Out* write_ascii(const char* text, std::size_t size, Out* out) {
  for (std::size_t i = 0; i < size; ++i) *out++ = static_cast<Out>(text[i]);
  return out;
}

// The quoted, escaped string; runs without escapes are copied in one pass.
template <class Unit, class Out>
Out* write_string(const Unit* units, std::size_t size, Out* out) {
  *out++ = '"';
  // run_start is the first unit not yet copied. Each escape flushes the pending run before writing
  // its own units.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t c = units[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // With equal widths the run is copied in one block. Otherwise each unit goes through
    // static_cast to the output width.
    if constexpr (sizeof(Unit) == sizeof(Out)) {
      std::memcpy(out, units + run_start, (i - run_start) * sizeof(Out));
      out += i - run_start;
    } else {
      for (std::size_t j = run_start; j < i; ++j) *out++ = static_cast<Out>(units[j]);
    }
    // Skips the escaped unit itself, which is written below in its escaped form.
    run_start = i + 1;
    *out++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *out++ = static_cast<Out>(c);
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = static_cast<Out>(kHexDigits[c >> 4]);
        *out++ = static_cast<Out>(kHexDigits[c & 0xF]);
    }
  }
  if constexpr (sizeof(Unit) == sizeof(Out)) {
    // An empty text may come without storage (a default Units): no copy from a null pointer.
    if (size > run_start) std::memcpy(out, units + run_start, (size - run_start) * sizeof(Out));
    // Adds zero when the text ended in an escape (size == run_start).
    out += size - run_start;
  } else {
    for (std::size_t j = run_start; j < size; ++j) *out++ = static_cast<Out>(units[j]);
  }
  *out++ = '"';
  return out;
}

template <class Out>
Out* write_text(const Units& text, Out* out) {
  // Any width other than 1 or 2 takes the 32-bit path, in all three dispatchers.
  switch (text.width) {
    case 1:
      return write_string(static_cast<const std::uint8_t*>(text.data), text.size, out);
    case 2:
      return write_string(static_cast<const std::uint16_t*>(text.data), text.size, out);
    default:
      return write_string(static_cast<const std::uint32_t*>(text.data), text.size, out);
  }
}

std::size_t text_size(const Units& text) {
  switch (text.width) {
    case 1:
      // Plus 2 for the surrounding quotes.
      return escaped_size(static_cast<const std::uint8_t*>(text.data), text.size) + 2;
    case 2:
      return escaped_size(static_cast<const std::uint16_t*>(text.data), text.size) + 2;
    default:
      return escaped_size(static_cast<const std::uint32_t*>(text.data), text.size) + 2;
  }
}

template <class Out>
void write_members(const std::vector<MemberView>& members, Out* out) {
  *out++ = '{';
  bool first = true;
  for (const MemberView& member : members) {
    // Separators are two units each, matching the 2 * (n - 1) in object_size.
    if (!first) out = write_ascii(", ", 2, out);
    first = false;
    out = write_text(member.name, out);
    out = write_ascii(": ", 2, out);
    if (member.value_is_string) {
      out = write_text(member.value, out);
    } else {
      // Non-string values are read as chars and copied verbatim, and object_size counts value.size
      // units for them.
      out = write_ascii(static_cast<const char*>(member.value.data), member.value.size, out);
    }
  }
  *out = '}';
}

// Only the four JSON whitespace characters.
bool is_whitespace(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// -1 marks a unit that is no hex digit; read_hex4 fails on it.
int hex_value(std::uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A cursor over the text; every reader returns false on input it does not handle.
template <class Unit>
class Reader {
 public:
  Reader(const Unit* units, std::size_t size) : units_(units), size_(size) {}

  void skip_whitespace() {
    while (position_ < size_ && is_whitespace(units_[position_])) ++position_;
  }
  bool at_end() const { return position_ == size_; }
  bool take(char expected) {
    if (position_ < size_ && units_[position_] == static_cast<std::uint32_t>(expected)) {
      ++position_;
      return true;
    }
    return false;
  }

  // The body of a string literal after its opening quote, up to and including the closing one.
  bool read_string(TextRead& out) {
    // begin is the position just after the opening quote. end is the closing quote's position, and
    // position_ is left after it.
    out.begin = position_;
    while (position_ < size_) {
      const std::uint32_t c = units_[position_];
      // Strict decoding rejects raw control characters inside strings.
      if (c < 0x20) return false;
      if (c == '"') {
        out.end = position_++;
        return true;
      }
      // At the first backslash the rest of the string is decoded; the plain prefix is recorded
      // there as well.
      if (c == '\\') return read_escaped_rest(out);
      ++position_;
    }
    return false;
  }

  // -?(0|[1-9][0-9]*) of at most 18 digits; whatever follows is left to the caller.
  bool read_integer(std::int64_t& value) {
    // Room for a sign and at most 18 digits.
    char digits[20];
    std::size_t count = 0;
    if (take('-')) digits[count++] = '-';
    const std::size_t first_digit = count;
    while (position_ < size_ && units_[position_] >= '0' && units_[position_] <= '9') {
      // Stopping at 18 digits keeps every value below 10^18, so it fits std::int64_t.
      if (count - first_digit == 18) return false;
      digits[count++] = static_cast<char>(units_[position_++]);
    }
    const std::size_t digit_count = count - first_digit;
    // Rejects "-", "" and leading zeros such as "007". "0" and "-0" pass.
    if (digit_count == 0 || (digit_count > 1 && digits[first_digit] == '0')) return false;
    return std::from_chars(digits, digits + count, value).ec == std::errc{};
  }

 private:
  // From the first backslash of a string on: the text is decoded into code points.
  bool read_escaped_rest(TextRead& out) {
    out.decoded = true;
    // The prefix from begin up to the backslash, each unit widened to one code point, so
    // code_points holds the whole decoded string.
    out.code_points.assign(units_ + out.begin, units_ + position_);
    while (position_ < size_) {
      const std::uint32_t c = units_[position_++];
      if (c < 0x20) return false;
      if (c == '"') return true;
      if (c != '\\') {
        // Unescaped units are stored unchanged as single code points; 1- and 2-byte units are not
        // decoded as UTF-8 or UTF-16.
        out.code_points += static_cast<char32_t>(c);
        continue;
      }
      // A backslash as the last unit fails.
      if (position_ == size_) return false;
      std::uint32_t decoded = 0;
      switch (units_[position_++]) {
        case '"':
          decoded = '"';
          break;
        case '\\':
          decoded = '\\';
          break;
        case '/':
          decoded = '/';
          break;
        case 'b':
          decoded = '\b';
          break;
        case 'f':
          decoded = '\f';
          break;
        case 'n':
          decoded = '\n';
          break;
        case 'r':
          decoded = '\r';
          break;
        case 't':
          decoded = '\t';
          break;
        case 'u':
          if (!read_hex4(decoded)) return false;
          // A high surrogate joins a directly following low-surrogate escape; otherwise both
          // stay as they are and the next escape is read on its own.
          if (decoded >= 0xD800 && decoded <= 0xDBFF && position_ + 1 < size_ &&
              units_[position_] == '\\' && units_[position_ + 1] == 'u') {
            // mark is the second backslash. If the pair does not join, the read returns here so
            // the next loop reads that escape on its own.
            const std::size_t mark = position_;
            position_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              decoded = 0x10000 + ((decoded - 0xD800) << 10) + (low - 0xDC00);
            } else {
              position_ = mark;
            }
          }
          break;
        default:
          return false;
      }
      out.code_points += static_cast<char32_t>(decoded);
    }
    return false;
  }

  bool read_hex4(std::uint32_t& value) {
    // position_ never exceeds size_, so the subtraction cannot wrap.
    if (size_ - position_ < 4) return false;
    value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_value(units_[position_ + i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // The position moves only after all four digits are valid.
    position_ += 4;
    return true;
  }

  const Unit* units_;
  std::size_t size_;
  std::size_t position_ = 0;
};

template <class Unit>
std::optional<std::vector<MemberRead>> read_object(const Unit* units, std::size_t size) {
  Reader<Unit> reader(units, size);
  std::vector<MemberRead> members;
  members.reserve(8);
  reader.skip_whitespace();
  // Leading whitespace is allowed before the brace.
  if (!reader.take('{')) return std::nullopt;
  reader.skip_whitespace();
  if (!reader.take('}')) {
    while (true) {
      // The member is added before it is parsed. On failure the whole vector is dropped, so a
      // half-filled member never escapes.
      MemberRead& member = members.emplace_back();
      if (!reader.take('"') || !reader.read_string(member.name)) return std::nullopt;
      reader.skip_whitespace();
      if (!reader.take(':')) return std::nullopt;
      reader.skip_whitespace();
      // A quote starts a string value. Anything else must be an integer, so true, null, nested
      // objects and arrays all fail.
      if (reader.take('"')) {
        if (!reader.read_string(member.text)) return std::nullopt;
      } else {
        member.value_is_integer = true;
        // A fraction or exponent such as 1.5 leaves ".5" unread, and the following check for '}'
        // or ',' then fails.
        if (!reader.read_integer(member.integer)) return std::nullopt;
      }
      reader.skip_whitespace();
      if (reader.take('}')) break;
      if (!reader.take(',')) return std::nullopt;
      reader.skip_whitespace();
    }
  }
  reader.skip_whitespace();
  // Anything but whitespace after the closing brace fails.
  if (!reader.at_end()) return std::nullopt;
  return members;
}

}  // namespace

std::size_t object_size(const std::vector<MemberView>& members) {
  // Two for the braces.
  std::size_t total = 2;
  for (const MemberView& member : members) {
    // Plus 2 for the ": " after each name.
    total += text_size(member.name) + 2;
    total += member.value_is_string ? text_size(member.value) : member.value.size;
  }
  // n members have n - 1 separators of two units.
  if (members.size() > 1) total += 2 * (members.size() - 1);
  return total;
}

// out must hold object_size(members) units of the given width.
void write_object(const std::vector<MemberView>& members, void* out, int width) {
  switch (width) {
    case 1:
      write_members(members, static_cast<std::uint8_t*>(out));
      break;
    case 2:
      write_members(members, static_cast<std::uint16_t*>(out));
      break;
    default:
      write_members(members, static_cast<std::uint32_t*>(out));
  }
}

std::optional<std::vector<MemberRead>> read_flat_object(Units text) {
  switch (text.width) {
    case 1:
      return read_object(static_cast<const std::uint8_t*>(text.data), text.size);
    case 2:
      return read_object(static_cast<const std::uint16_t*>(text.data), text.size);
    default:
      return read_object(static_cast<const std::uint32_t*>(text.data), text.size);
  }
}

}  // namespace vyr::json
