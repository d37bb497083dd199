// The flat JSON writer against the standard encoder's layout and escaping written out here
// (json.dumps(obj, ensure_ascii=False)), at mixed code unit widths, and write -> read as a round
// trip.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_json_support.h"

namespace {

using vyr::fuzz::check;
using vyr::fuzz::CodePoints;

CodePoints take_code_points(FuzzedDataProvider& input) {
  CodePoints text = vyr::fuzz::code_points_of(input.ConsumeRandomLengthString(64));
  // Anything up to U+10FFFF, lone surrogates included, whatever the UTF-8 could spell.
  if (input.ConsumeBool()) text += input.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
  return text;
}

// A width that holds the text: the narrowest, or a wider one.
int take_width(FuzzedDataProvider& input, const CodePoints& text) {
  const int needed = vyr::fuzz::width_needed(text);
  const int widths[] = {1, 2, 4};
  int width = widths[input.ConsumeIntegralInRange<int>(0, 2)];
  return std::max(width, needed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
  std::vector<vyr::fuzz::ReferenceMember> members;
  std::vector<vyr::fuzz::WideText> texts;
  texts.reserve(2 * count);
  std::vector<vyr::json::MemberView> views;
  int width = 1;
  for (std::size_t i = 0; i < count; ++i) {
    vyr::fuzz::ReferenceMember member;
    member.name = take_code_points(input);
    member.is_integer = input.ConsumeBool();
    const int name_width = take_width(input, member.name);
    texts.emplace_back(member.name, name_width);
    width = std::max(width, name_width);
    if (member.is_integer) {
      member.integer = input.ConsumeIntegral<std::int64_t>();
      const std::string digits = std::to_string(member.integer);
      texts.emplace_back(CodePoints(digits.begin(), digits.end()), 1);
    } else {
      member.text = take_code_points(input);
      const int value_width = take_width(input, member.text);
      texts.emplace_back(member.text, value_width);
      width = std::max(width, value_width);
    }
    views.push_back({texts[texts.size() - 2].units(), texts.back().units(), !member.is_integer});
    members.push_back(member);
  }
  if (input.ConsumeBool()) width = 4;  // a wider output than needed is allowed

  CodePoints expected = U"{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) expected += U", ";
    expected += vyr::fuzz::reference_quote(members[i].name) + U": ";
    if (members[i].is_integer) {
      const std::string digits = std::to_string(members[i].integer);
      expected += CodePoints(digits.begin(), digits.end());
    } else {
      expected += vyr::fuzz::reference_quote(members[i].text);
    }
  }
  expected += U"}";

  const std::size_t units = vyr::json::object_size(views);
  check(units == expected.size(), "object_size differs from the encoder's length");
  std::vector<std::uint8_t> out(units * static_cast<std::size_t>(width) + 1, 0xA5);
  vyr::json::write_object(views, out.data(), width);
  check(out.back() == 0xA5, "write_object wrote past object_size");
  const CodePoints written = vyr::fuzz::code_points_of_units(out.data(), units, width);
  check(written == expected, "write_object differs from the encoder");

  // What was written reads back as the members, unless an integer is beyond the reader's 18
  // digits (then the reader leaves the whole text to the standard decoder).
  const bool small_integers = std::all_of(members.begin(), members.end(), [](const auto& m) {
    return !m.is_integer || (m.integer > -1000000000000000000 && m.integer < 1000000000000000000);
  });
  const auto read = vyr::json::read_flat_object({out.data(), units, width});
  check(read.has_value() == small_integers, "the reader's acceptance of written text");
  if (read) check(vyr::fuzz::members_of(*read, written) == members, "write -> read");
  return 0;
}
