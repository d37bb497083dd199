// The readers of tool output and kernel files against the interpreter's string methods written
// out over code points (strip, split, split(":"), indexing of the pieces), and the record's hex
// pattern against a plain reading of it.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vyr/errors.h"
#include "vyr/hardware.h"
#include "vyr/record_rules.h"

namespace {

using vyr::fuzz::check;
using vyr::fuzz::CodePoints;
using vyr::fuzz::to_utf8;

// Runs `read`; the text it gives, or nothing when it fails as a list index fails (IndexError).
template <class Read>
std::optional<std::string> index_error_or(Read read) {
  // Converting read()'s result to std::string lets readers that return views compare with the
  // expected optional<std::string>; any vyr::Error other than a list IndexError stops the run.
  try {
    return std::string(read());
  } catch (const vyr::Error& error) {
    check(error.kind() == vyr::ErrorKind::index &&
              error.operation().kind == vyr::Operation::Kind::list_index,
          "a reader failed with something other than IndexError");
    return std::nullopt;
  }
}

// Stands for words[0]: a text with no words would raise IndexError, shown here as nullopt, just as
// index_error_or shows it.
std::optional<std::string> reference_first_word(const CodePoints& text) {
  const auto words = vyr::fuzz::py_split_words(text);
  if (words.empty()) return std::nullopt;
  return to_utf8(words[0]);
}

// substr stops at the end, so a text shorter than the prefix simply compares unequal.
bool starts_with(const CodePoints& text, std::u32string_view prefix) {
  return std::u32string_view(text).substr(0, prefix.size()) == prefix;
}

// Exactly 64 hex digits of either case, with at most one trailing newline dropped: 64 digits then
// "\n" match, while 65 digits, or 64 digits then "\n\n", do not.
bool matches_hex_pattern(const CodePoints& text) {
  CodePoints body = text;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  if (body.size() != 64) return false;
  for (char32_t c : body) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t head_count = input.ConsumeIntegralInRange<std::size_t>(0, 80);
  const CodePoints output = vyr::fuzz::code_points_of(input.ConsumeRemainingBytesAsString());
  const std::string text = to_utf8(output);

  // Samples code points below 0x3100 with a step that grows with c; each code point the input
  // actually holds is checked on the next line as well.
  for (char32_t c = 0; c < 0x3100 && !output.empty(); c += 1 + c / 8) {
    check(vyr::text::is_space(c) == vyr::fuzz::py_isspace(c), "is_space");
  }
  for (char32_t c : output) check(vyr::text::is_space(c) == vyr::fuzz::py_isspace(c), "is_space");

  const CodePoints stripped = vyr::fuzz::py_strip(output);
  check(vyr::text::strip(text) == to_utf8(stripped), "strip");

  // When the text has no words, the reader's IndexError (nullopt) must match
  // reference_first_word's nullopt.
  check(index_error_or([&] { return vyr::hardware::first_word(text); }) ==
            reference_first_word(output),
        "first_word");

  // line.split(":")[1].strip()
  const auto colon_parts = vyr::fuzz::py_split(output, ':');
  // split(":") always gives at least one part, and part [1] exists only with a colon: "model : X
  // \n" gives " X \n", which strips to "X".
  const std::optional<std::string> expected_field =
      colon_parts.size() > 1 ? std::optional(to_utf8(vyr::fuzz::py_strip(colon_parts[1])))
                             : std::nullopt;
  check(index_error_or([&] { return vyr::hardware::colon_field(text); }) == expected_field,
        "colon_field");

  // line.split("=")[1].split()[0] for a root line beginning with "UUID="
  const bool root_line = starts_with(output, U"UUID=") &&
                         std::u32string_view(output).find(U" / ") != std::u32string_view::npos;
  const auto uuid = index_error_or([&] {
    const auto found = vyr::hardware::fstab_root_uuid(text);
    check(found.has_value() == root_line, "fstab_root_uuid chose other lines");
    return found ? *found : std::string_view("<none>");
  });
  if (root_line) {
    // Part [1] exists because root_line requires the "UUID=" prefix: "UUID=ab cd / x" gives "ab cd
    // / x", whose first word is "ab".
    check(uuid == reference_first_word(vyr::fuzz::py_split(output, '=')[1]), "fstab_root_uuid");
  }

  // fields = report.strip().split("\n", 1)[1].split(); fields[0] + " " + fields[-1]
  const std::size_t heading_end = stripped.find(U'\n');
  // With no newline left after stripping there is no body, so there are no fields.
  const auto fields = heading_end == CodePoints::npos
                          ? std::vector<CodePoints>{}
                          : vyr::fuzz::py_split_words(stripped.substr(heading_end + 1));
  // Fewer than two fields are expected to give nothing. For "FS Mount\n/dev/a 9 /", the fields are
  // "/dev/a", "9" and "/", so the result is "/dev/a /".
  const std::optional<std::string> expected_df =
      fields.size() > 1 ? std::optional(to_utf8(fields.front()) + " " + to_utf8(fields.back()))
                        : std::nullopt;
  check(vyr::hardware::df_file_system_and_mount(text) == expected_df, "df_file_system_and_mount");

  // With no colon, the last part is the whole text, so the result is the stripped text.
  check(vyr::hardware::after_last_colon(text) == to_utf8(vyr::fuzz::py_strip(colon_parts.back())),
        "after_last_colon");

  const auto present = vyr::hardware::present_value(text);
  // Absent when the stripped text is empty or is exactly "None": "  None\n" counts as absent,
  // "None." does not.
  const bool expected_present = !stripped.empty() && stripped != U"None";
  check(present.has_value() == expected_present, "present_value presence");
  if (present) check(*present == to_utf8(stripped), "present_value");

  // head counts code points, not bytes; substr stops at the end when head_count exceeds the
  // length.
  check(vyr::hardware::head(text, head_count) == to_utf8(output.substr(0, head_count)), "head");

  auto ends_with = [&](std::u32string_view suffix) {
    return output.size() >= suffix.size() &&
           std::u32string_view(output).substr(output.size() - suffix.size()) == suffix;
  };
  // The suffixes are tested on the unstripped text, so a trailing newline makes all three false; a
  // text ending in "_UNKNOWN_FAIL" also ends in "_FAIL".
  check(vyr::hardware::is_hard_failure(text) == ends_with(U"_GET_FAILED"), "is_hard_failure");
  check(vyr::hardware::is_fallback(text) == ends_with(U"_FAIL"), "is_fallback");
  check(vyr::hardware::is_last_resort(text) == ends_with(U"_UNKNOWN_FAIL"), "is_last_resort");

  check(vyr::record::matches_hex_pattern(text) == matches_hex_pattern(output), "hex pattern");
  return 0;
}
