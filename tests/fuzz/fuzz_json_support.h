// What the two JSON targets share: texts held at a code unit width, the standard encoder's string
// escaping, and a reference reader of the flat subset written as a plain recursive descent.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vyr/json_text.h"

namespace vyr::fuzz {

// Code points stored `width` bytes each; the caller guarantees they fit the width.
struct WideText {
  // The code points in the host's byte order, `width` bytes each, so `bytes.size()` is always a
  // multiple of `width`.
  std::vector<std::uint8_t> bytes;
  int width = 1;

  // Each code point is narrowed to the width: width 1 keeps the low byte and width 2 the low 16
  // bits, so a code point that does not fit keeps only its low bits (U+0130 at width 1 is stored
  // as 0x30).
  WideText(const CodePoints& code_points, int unit_width) : width(unit_width) {
    bytes.resize(code_points.size() * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < code_points.size(); ++i) {
      const std::uint32_t c = code_points[i];
      if (width == 1) {
        bytes[i] = static_cast<std::uint8_t>(c);
      } else if (width == 2) {
        const auto unit = static_cast<std::uint16_t>(c);
        std::memcpy(&bytes[2 * i], &unit, 2);
      } else {
        std::memcpy(&bytes[4 * i], &c, 4);
      }
    }
  }
  // The view points into `bytes` and counts units, not bytes; it is valid only while this object's
  // buffer is.
  json::Units units() const {
    return {bytes.data(), bytes.size() / static_cast<std::size_t>(width), width};
  }
};

// Reads `size` units (not bytes) back into code points, the inverse of WideText; memcpy keeps the
// 2- and 4-byte reads free of alignment needs.
inline CodePoints code_points_of_units(const void* data, std::size_t size, int width) {
  CodePoints out(size, 0);
  for (std::size_t i = 0; i < size; ++i) {
    if (width == 1) {
      out[i] = static_cast<const std::uint8_t*>(data)[i];
    } else if (width == 2) {
      std::uint16_t unit;
      std::memcpy(&unit, static_cast<const std::uint8_t*>(data) + 2 * i, 2);
      out[i] = unit;
    } else {
      std::uint32_t unit;
      std::memcpy(&unit, static_cast<const std::uint8_t*>(data) + 4 * i, 4);
      out[i] = unit;
    }
  }
  return out;
}

// The narrowest width that holds every code point.
inline int width_needed(const CodePoints& text) {
  int width = 1;
  // Once a code point above 0xFFFF sets 4 nothing lowers it again: for U+00E9, U+1F600, U+0100 the
  // width goes 1, 4, 4.
  for (char32_t c : text) width = c > 0xFFFF ? 4 : (c > 0xFF && width < 2 ? 2 : width);
  return width;
}

// json.dumps(text, ensure_ascii=False)
inline CodePoints reference_quote(const CodePoints& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  CodePoints out = U"\"";
  for (char32_t c : text) {
    switch (c) {
      case '"':
        out += U"\\\"";
        break;
      case '\\':
        out += U"\\\\";
        break;
      case '\b':
        out += U"\\b";
        break;
      case '\f':
        out += U"\\f";
        break;
      case '\n':
        out += U"\\n";
        break;
      case '\r':
        out += U"\\r";
        break;
      case '\t':
        out += U"\\t";
        break;
      default:
        if (c < 0x20) {
          out += U"\\u00";
          out += static_cast<char32_t>(kHex[c >> 4]);
          out += static_cast<char32_t>(kHex[c & 0xF]);
        } else {
          out += c;
        }
    }
  }
  out += U"\"";
  return out;
}

// Only `text` or `integer` is meaningful; the other stays at its default, which members_of also
// leaves alone so the defaulted == compares like with like.
struct ReferenceMember {
  CodePoints name;
  bool is_integer = false;
  CodePoints text;
  std::int64_t integer = 0;
  bool operator==(const ReferenceMember&) const = default;
};

// json.loads restricted to one object of string and small integer members: the members in text
// order, or nothing for any text outside that subset, valid JSON of another shape included.
class ReferenceReader {
 public:
  // Holds a reference, so the caller's text must outlive the reader.
  explicit ReferenceReader(const CodePoints& text) : text_(text) {}

  // Accepts `{}` or quoted names with a string or integer value, separated by commas with JSON
  // white space between tokens; a trailing comma fails because a name must follow each comma, and
  // anything but white space after the closing brace fails. Duplicate names are kept, in order.
  std::optional<std::vector<ReferenceMember>> read() {
    std::vector<ReferenceMember> members;
    space();
    if (!take('{')) return std::nullopt;
    space();
    if (!take('}')) {
      for (;;) {
        ReferenceMember member;
        if (!take('"') || !string(member.name)) return std::nullopt;
        space();
        if (!take(':')) return std::nullopt;
        space();
        if (take('"')) {
          if (!string(member.text)) return std::nullopt;
        } else {
          member.is_integer = true;
          if (!integer(member.integer)) return std::nullopt;
        }
        members.push_back(member);
        space();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
        space();
      }
    }
    space();
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  void space() {
    while (more() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char32_t c) {
    if (!more() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Consumes digits as it reads them; a bad digit leaves `at_` mid-escape, but the whole read then
  // fails.
  std::optional<std::uint32_t> hex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char32_t c = text_[at_++];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = static_cast<int>(c - '0');
      if (c >= 'a' && c <= 'f') digit = static_cast<int>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') digit = static_cast<int>(c - 'A' + 10);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  }
  // Called after the opening quote; appends the decoded code points and returns true at the
  // closing quote, false at the end of the text.
  bool string(CodePoints& out) {
    for (;;) {
      if (!more()) return false;
      const char32_t c = text_[at_++];
      if (c == '"') return true;
      if (c < 0x20) return false;  // strict: no raw control characters
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!more()) return false;
      const char32_t kind = text_[at_++];
      // The two views run in parallel: the index of the escape letter in kShort picks its meaning
      // in kMeaning, e.g. 'n' at 5 gives '\n'.
      static constexpr std::u32string_view kShort = U"\"\\/bfnrt";
      static constexpr std::u32string_view kMeaning = U"\"\\/\b\f\n\r\t";
      if (const std::size_t found = kShort.find(kind); found != kShort.npos) {
        out += kMeaning[found];
        continue;
      }
      if (kind != 'u') return false;
      const auto unit = hex4();
      if (!unit) return false;
      char32_t decoded = *unit;
      // A high surrogate followed at once by a low-surrogate escape is one character.
      if (decoded >= 0xD800 && decoded <= 0xDBFF && text_.size() - at_ >= 2 && text_[at_] == '\\' &&
          text_[at_ + 1] == 'u') {
        const std::size_t mark = at_;
        at_ += 2;
        const auto low = hex4();
        if (!low) return false;
        if (*low >= 0xDC00 && *low <= 0xDFFF) {
          decoded = 0x10000 + ((decoded - 0xD800) << 10) + (*low - 0xDC00);
        } else {
          // Not a low surrogate: rewind so the second escape is read on its own, leaving the high
          // surrogate alone as its own code point.
          at_ = mark;
        }
      }
      out += decoded;
    }
  }
  // An optional minus, then digits with no leading zero except a lone "0"; "-0" reads as 0. What
  // follows the digits is left to the caller's check for a comma or brace.
  bool integer(std::int64_t& value) {
    const bool negative = take('-');
    std::string digits;
    while (more() && text_[at_] >= '0' && text_[at_] <= '9')
      digits += static_cast<char>(text_[at_++]);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    // A fraction or an exponent makes a float; more than 18 digits are left to the decoder.
    if (more() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    // At most 18 digits stay below 2^63, so stoll cannot overflow.
    if (digits.size() > 18) return false;
    value = std::stoll(digits) * (negative ? -1 : 1);
    return true;
  }

  const CodePoints& text_;
  std::size_t at_ = 0;
};

// The code points of a text the reader returned: decoded, or a range of the input.
inline CodePoints text_of(const vyr::json::TextRead& read, const CodePoints& input) {
  // A decoded text stands alone; otherwise [begin, end) indexes the input's code points, and such
  // an in-place range must hold no backslash or quote since nothing decoded it.
  if (read.decoded) return read.code_points;
  check(read.begin <= read.end && read.end <= input.size(), "text range outside the input");
  const CodePoints raw = input.substr(read.begin, read.end - read.begin);
  check(raw.find(U'\\') == CodePoints::npos && raw.find(U'"') == CodePoints::npos,
        "a text read in place holds an escape");
  return raw;
}

// The reader's members in the reference's terms.
inline std::vector<ReferenceMember> members_of(const std::vector<vyr::json::MemberRead>& read,
                                               const CodePoints& input) {
  // Converts each member so the result compares directly with the reference reader's vector.
  std::vector<ReferenceMember> out;
  for (const auto& member : read) {
    ReferenceMember converted;
    converted.name = text_of(member.name, input);
    converted.is_integer = member.value_is_integer;
    if (member.value_is_integer) {
      converted.integer = member.integer;
    } else {
      converted.text = text_of(member.text, input);
    }
    out.push_back(converted);
  }
  return out;
}

}  // namespace vyr::fuzz
