// The flat JSON reader against a reference reader of the same subset, at every code unit width,
// and read -> write -> read as a round trip: what the reader accepts, the writer writes back into
// a text the reader reads as the same members.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_json_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the width; the text is cut down to what that width holds, as the
  // interpreter would have stored it.
  const int width = data[0] % 3 == 0 ? 1 : data[0] % 3 == 1 ? 2 : 4;
  vyr::fuzz::CodePoints input = vyr::fuzz::code_points_of(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  for (char32_t& c : input) c = width == 1 ? c & 0xFF : width == 2 ? c & 0xFFFF : c;

  const vyr::fuzz::WideText wide(input, width);
  const auto read = vyr::json::read_flat_object(wide.units());
  const auto expected = vyr::fuzz::ReferenceReader(input).read();
  vyr::fuzz::check(read.has_value() == expected.has_value(),
                   "reader and reference disagree on acceptance");
  if (!read) return 0;
  const auto members = vyr::fuzz::members_of(*read, input);
  vyr::fuzz::check(members == *expected, "reader and reference read other members");

  // Written back at the widest width and read again: the same members.
  std::vector<vyr::fuzz::WideText> texts;
  texts.reserve(2 * members.size());
  std::vector<vyr::json::MemberView> views;
  for (const auto& member : members) {
    texts.emplace_back(member.name, 4);
    if (member.is_integer) {
      const std::string digits = std::to_string(member.integer);
      texts.emplace_back(vyr::fuzz::CodePoints(digits.begin(), digits.end()), 1);
    } else {
      texts.emplace_back(member.text, 4);
    }
    views.push_back({texts[texts.size() - 2].units(), texts.back().units(), !member.is_integer});
  }
  std::vector<std::uint32_t> written(vyr::json::object_size(views));
  vyr::json::write_object(views, written.data(), 4);
  const vyr::fuzz::CodePoints rewritten =
      vyr::fuzz::code_points_of_units(written.data(), written.size(), 4);
  const auto reread = vyr::json::read_flat_object({written.data(), written.size(), 4});
  vyr::fuzz::check(reread.has_value(), "the reader rejects the writer's text");
  vyr::fuzz::check(vyr::fuzz::members_of(*reread, rewritten) == members,
                   "read -> write -> read changed the members");
  return 0;
}
