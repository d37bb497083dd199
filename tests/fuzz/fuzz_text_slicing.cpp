// Code-point text over UTF-8: lengths, offsets, slicing, indexing and repetition against the
// interpreter's rules applied to the decoded code points.
#include <new>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/credentials.h"
#include "vyr/errors.h"
#include "vyr/text.h"

namespace {

using vyr::fuzz::check;
using vyr::fuzz::CodePoints;
using vyr::fuzz::to_utf8;

// One draw in five (the 0 of 0..4) gives no bound, standing for an omitted slice end; the rest
// come from take_extreme, so bounds often sit near zero or at the 64-bit limits.
std::optional<std::int64_t> take_bound(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange<int>(0, 4) == 0) return std::nullopt;
  return vyr::fuzz::take_extreme(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // All numbers are drawn before the text, so the text is whatever bytes remain; reordering these
  // draws changes what every saved input means.
  const std::optional<std::int64_t> start = take_bound(input);
  const std::optional<std::int64_t> stop = take_bound(input);
  const std::int64_t index = vyr::fuzz::take_extreme(input);
  const std::int64_t count = input.ConsumeIntegralInRange<std::int64_t>(-3, 40);
  const std::int64_t huge_count = vyr::fuzz::take_extreme(input);
  const CodePoints code_points = vyr::fuzz::code_points_of(input.ConsumeRemainingBytesAsString());
  const std::string text = to_utf8(code_points);

  check(vyr::text::length(text) == code_points.size(), "length");
  bool ascii = true;
  std::uint64_t sum = 0;
  for (char32_t c : code_points) {
    ascii = ascii && c < 0x80;
    sum += c;
  }
  check(vyr::text::is_ascii(text) == ascii, "is_ascii");
  check(vyr::text::code_point_sum(text) == sum, "code_point_sum");
  // The step grows with i (0, 1, 2, 3, 4, 6, 8, 11, 14, ...), so short texts get every offset
  // checked and long ones a number of checks that grows only with the logarithm of their length.
  for (std::size_t i = 0; i <= code_points.size(); i += 1 + i / 4) {
    check(vyr::text::byte_offset(text, i) == to_utf8(code_points.substr(0, i)).size(),
          "byte_offset");
  }

  // The reference clips in 128 bits, so a bound such as INT64_MIN plus the length cannot wrap on
  // the expected side.
  check(
      vyr::text::slice(text, start, stop) == to_utf8(vyr::fuzz::py_slice(code_points, start, stop)),
      "slice");
  // index may be INT64_MIN; py_last negates it as a 128-bit value. An index of 0 means text[-0:],
  // the whole text, not an empty one.
  check(vyr::text::last(text, index) == to_utf8(vyr::fuzz::py_last(code_points, index)), "last");

  // text[index]
  const vyr::fuzz::Exact position =
      index < 0 ? index + static_cast<vyr::fuzz::Exact>(code_points.size()) : index;
  // position is computed in 128 bits: index -2 on five code points gives 3, while INT64_MIN stays
  // negative and must be refused.
  try {
    const std::string character = vyr::text::at(text, index);
    check(position >= 0 && position < static_cast<vyr::fuzz::Exact>(code_points.size()),
          "at accepted an index outside the text");
    check(character == to_utf8(code_points.substr(static_cast<std::size_t>(position), 1)), "at");
  } catch (const vyr::Error& error) {
    check(position < 0 || position >= static_cast<vyr::fuzz::Exact>(code_points.size()),
          "at rejected an index inside the text");
    // The error must carry the index as given, not the adjusted position, and the text's size in
    // code points.
    check(error.kind() == vyr::ErrorKind::index &&
              error.operation().kind == vyr::Operation::Kind::text_index &&
              error.operation().size == static_cast<std::int64_t>(code_points.size()) &&
              error.operation().number == index,
          "at error");
  }

  // text * count
  CodePoints repeated;
  // count ranges from -3 to 40; for zero or a negative count the loop never runs, so the expected
  // result is empty.
  for (std::int64_t i = 0; i < count; ++i) repeated += code_points;
  check(vyr::text::repeat(text, count) == to_utf8(repeated), "repeat");
  // Starting from "x" shows that append_repeated adds after the existing content rather than
  // replacing it.
  std::string appended = "x";
  vyr::text::append_repeated(appended, text, count);
  check(appended == "x" + to_utf8(repeated), "append_repeated");

  // A count whose result the interpreter refuses to build (an OverflowError it words), or nothing
  // at all: never a wrapped size.
  if (code_points.empty() || huge_count <= 0) {
    // Nothing can come out of an empty text or a count of zero or less, even when the count is
    // INT64_MAX.
    std::string out;
    vyr::text::append_repeated(out, text, huge_count);
    check(out.empty(), "repeating nothing gave something");
  } else if (static_cast<vyr::fuzz::Exact>(code_points.size()) * huge_count > INT64_MAX) {
    // The product is taken in 128 bits: two code points times INT64_MAX exceeds INT64_MAX, so the
    // core must throw. Counts whose product fits but is still huge are not run.
    std::string out;
    try {
      vyr::text::append_repeated(out, text, huge_count);
      vyr::fuzz::fail("an overlong repetition was built");
    } catch (const vyr::Error& error) {
      check(error.kind() == vyr::ErrorKind::overflow &&
                error.operation().kind == vyr::Operation::Kind::text_repeat &&
                error.operation().size == static_cast<std::int64_t>(code_points.size()) &&
                error.operation().number == huge_count,
            "overlong repetition error");
    }
  }
  return 0;
}
