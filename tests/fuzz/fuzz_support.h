// What every fuzz target shares: turning fuzz bytes into the texts the core accepts, the
// interpreter's slicing rule written out plainly, and a check that stops the run with the case.
//
// The core takes UTF-8 in which a lone surrogate is one three-byte code point and assumes it well
// formed, so targets never hand it raw bytes as text: they map the bytes to code points first.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::fuzz {

// Stops the run, so libFuzzer keeps the input that broke the property.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

using CodePoints = std::u32string;

// UTF-8 with lone surrogates written in their three-byte form (the "surrogatepass" encoding).
inline std::string to_utf8(const CodePoints& code_points) {
  std::string out;
  for (char32_t c : code_points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Code points from arbitrary bytes: a well-formed sequence (surrogates included) is its code
// point, any other byte stands for itself as a Latin-1 character. ASCII stays ASCII, so seeds
// written as plain text mean what they say.
inline CodePoints code_points_of(std::string_view bytes) {
  CodePoints out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = lead >= 0xF0 && lead <= 0xF4  ? 3
                        : lead >= 0xE0 && lead < 0xF0 ? 2
                        : lead >= 0xC2 && lead < 0xE0 ? 1
                                                      : 0;
    char32_t c = lead & (0x3F >> extra);
    bool whole = extra > 0 && i + extra < bytes.size();
    for (std::size_t k = 1; whole && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) whole = false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (whole && c >= minimum && c <= 0x10FFFF) {
      out += c;
      i += extra + 1;
    } else {
      out += static_cast<char32_t>(lead);
      ++i;
    }
  }
  return out;
}

// Well-formed core text made of arbitrary bytes.
inline std::string text_of(std::string_view bytes) { return to_utf8(code_points_of(bytes)); }

inline std::string take_text(FuzzedDataProvider& input, std::size_t max_bytes = 256) {
  return text_of(input.ConsumeRandomLengthString(max_bytes));
}

// A 64-bit integer that is often at an edge: small, around the limits, or anything.
inline std::int64_t take_extreme(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return input.ConsumeIntegralInRange<std::int64_t>(-80, 80);
    case 1:
      return INT64_MAX - input.ConsumeIntegralInRange<std::int64_t>(0, 8);
    case 2:
      return INT64_MIN + input.ConsumeIntegralInRange<std::int64_t>(0, 8);
    default:
      return input.ConsumeIntegral<std::int64_t>();
  }
}

// sequence[start:stop] as the interpreter slices it (step 1), written as plainly as possible.
// Bounds are exact integers (128 bits), so a caller can pass salt - 1 or -count without wrapping.
using Exact = __int128;
inline CodePoints py_slice(const CodePoints& text, std::optional<Exact> start,
                           std::optional<Exact> stop) {
  const auto length = static_cast<Exact>(text.size());
  auto clip = [&](Exact position) -> Exact {
    if (position < 0) position += length;
    if (position < 0) position = 0;
    if (position > length) position = length;
    return position;
  };
  const Exact from = start ? clip(*start) : 0;
  const Exact to = stop ? clip(*stop) : length;
  if (to <= from) return {};
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// text[-count:]
inline CodePoints py_last(const CodePoints& text, Exact count) {
  return py_slice(text, -count, std::nullopt);
}

// The interpreter's str.isspace(), listed rather than computed.
inline bool py_isspace(char32_t c) {
  static constexpr char32_t kSpaces[] = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
      0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
      0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t space : kSpaces) {
    if (c == space) return true;
  }
  return false;
}

inline CodePoints py_strip(const CodePoints& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && py_isspace(text[from])) ++from;
  while (to > from && py_isspace(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// str.split(): the words between runs of white space.
inline std::vector<CodePoints> py_split_words(const CodePoints& text) {
  std::vector<CodePoints> words;
  CodePoints word;
  for (char32_t c : text) {
    if (py_isspace(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// str.split(separator).
inline std::vector<CodePoints> py_split(const CodePoints& text, char32_t separator) {
  std::vector<CodePoints> parts(1);
  for (char32_t c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace vyr::fuzz
