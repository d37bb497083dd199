#include "vyr/json_text.h"

#include <charconv>

namespace vyr::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes a code point as UTF-8; a surrogate takes its three-byte form, as "surrogatepass" does.
void append_code_point(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// A cursor over the text; every reader returns false on input it does not handle.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_whitespace() {
    while (position_ < text_.size() && is_whitespace(text_[position_])) ++position_;
  }
  bool at_end() const { return position_ == text_.size(); }
  bool take(char expected) {
    if (position_ < text_.size() && text_[position_] == expected) {
      ++position_;
      return true;
    }
    return false;
  }

  // Four hexadecimal digits after "\u".
  bool read_hex4(std::uint32_t& value) {
    if (text_.size() - position_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[position_ + i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    position_ += 4;
    return true;
  }

  // The body of a string literal after its opening quote, up to and including the closing one.
  bool read_string(std::string& out) {
    while (position_ < text_.size()) {
      const char c = text_[position_++];
      if (c == '"') return true;
      // Strict decoding rejects raw control characters inside strings.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (position_ == text_.size()) return false;
      switch (text_[position_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code_point = 0;
          if (!read_hex4(code_point)) return false;
          // A high surrogate joins a directly following low-surrogate escape; otherwise both
          // stay as they are and the next escape is read on its own.
          if (code_point >= 0xD800 && code_point <= 0xDBFF && text_.substr(position_, 2) == "\\u") {
            const std::size_t mark = position_;
            position_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
            } else {
              position_ = mark;
            }
          }
          append_code_point(out, code_point);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // -?(0|[1-9][0-9]*) of at most 18 digits; whatever follows is left to the caller.
  bool read_integer(std::int64_t& value) {
    const std::size_t start = position_;
    take('-');
    const std::size_t digits_start = position_;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      ++position_;
    }
    const std::size_t digits = position_ - digits_start;
    if (digits == 0 || digits > 18 || (digits > 1 && text_[digits_start] == '0')) return false;
    const auto result = std::from_chars(text_.data() + start, text_.data() + position_, value);
    return result.ec == std::errc{};
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

void append_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHexDigits[(c >> 4) & 0xF];
          out += kHexDigits[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void ObjectWriter::start_member(std::string_view name) {
  if (!empty_) out_ += ", ";
  empty_ = false;
  append_string(out_, name);
  out_ += ": ";
}

void ObjectWriter::add_string(std::string_view name, std::string_view value_utf8) {
  start_member(name);
  append_string(out_, value_utf8);
}

void ObjectWriter::add_raw(std::string_view name, std::string_view json_value) {
  start_member(name);
  out_ += json_value;
}

std::string ObjectWriter::finish() && {
  out_ += '}';
  return std::move(out_);
}

std::optional<std::vector<Member>> read_flat_object(std::string_view utf8) {
  Reader reader(utf8);
  std::vector<Member> members;
  reader.skip_whitespace();
  if (!reader.take('{')) return std::nullopt;
  reader.skip_whitespace();
  if (!reader.take('}')) {
    while (true) {
      Member& member = members.emplace_back();
      if (!reader.take('"') || !reader.read_string(member.name)) return std::nullopt;
      reader.skip_whitespace();
      if (!reader.take(':')) return std::nullopt;
      reader.skip_whitespace();
      if (reader.take('"')) {
        if (!reader.read_string(member.text)) return std::nullopt;
      } else {
        member.is_integer = true;
        if (!reader.read_integer(member.integer)) return std::nullopt;
      }
      reader.skip_whitespace();
      if (reader.take('}')) break;
      if (!reader.take(',')) return std::nullopt;
      reader.skip_whitespace();
    }
  }
  reader.skip_whitespace();
  if (!reader.at_end()) return std::nullopt;
  return members;
}

}  // namespace vyr::json
