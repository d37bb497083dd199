// The UTF-8 encoder of code units, every implementation the processor has, against the plain
// encoding of the same code points, in a buffer of exactly the room the encoder may use.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vyr/utf8_encoder.h"

namespace {

using vyr::text::Utf8Encoder;

template <class Unit>
void check_units(const vyr::fuzz::CodePoints& code_points) {
  const std::vector<Unit> units(code_points.begin(), code_points.end());
  const std::string expected = vyr::fuzz::to_utf8(code_points);
  vyr::fuzz::check(vyr::text::utf8_size(units.data(), units.size()) == expected.size(),
                   "utf8_size");
  for (Utf8Encoder encoder : {Utf8Encoder::scalar, Utf8Encoder::ssse3, Utf8Encoder::avx2}) {
    std::vector<char> out(units.size() * vyr::text::kMaxUtf8PerUnit<Unit>);
    char* end = vyr::text::encode_utf8(encoder, units.data(), units.size(), out.data());
    vyr::fuzz::check(std::string(out.data(), end) == expected, "encode_utf8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int width = input.ConsumeIntegralInRange<int>(0, 2);
  // Each code point of the text as a unit of the narrowest width that holds it, cut to the chosen
  // width: the one- and two-byte kinds then see runs of every length their units can have.
  vyr::fuzz::CodePoints code_points =
      vyr::fuzz::code_points_of(input.ConsumeRemainingBytesAsString());
  const char32_t limit = width == 0 ? 0x100 : width == 1 ? 0x10000 : 0x110000;
  for (char32_t& c : code_points) c %= limit;
  if (width == 0) {
    check_units<std::uint8_t>(code_points);
  } else if (width == 1) {
    check_units<std::uint16_t>(code_points);
  } else {
    check_units<std::uint32_t>(code_points);
  }
  return 0;
}
