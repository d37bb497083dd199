/*
 * Pins the text parsers behind the hardware ids to the interpreter's string rules. These cover its
 * full Unicode white-space set, strip, splitting on white space or on a separator, and item
 * indexing that fails with an index error of known size and index. Helpers parse single tool
 * outputs, fstab lines and df reports, and build the fingerprint text and the failure values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "vyr/errors.h"
#include "vyr/hardware.h"

namespace {

namespace hw = vyr::hardware;

// U+3000 IDEOGRAPHIC SPACE, U+0085 NEXT LINE, U+2028 LINE SEPARATOR, U+200B ZERO WIDTH SPACE.
const std::string kIdeographicSpace = "\xE3\x80\x80";
const std::string kNextLine = "\xC2\x85";
const std::string kLineSeparator = "\xE2\x80\xA8";
const std::string kZeroWidthSpace = "\xE2\x80\x8B";
const std::string kLoneSurrogate = "\xED\xA0\x80";

// The failure of items[index] for a split of `size` items, which the interpreter words.
void expect_index_error(auto&& call, std::int64_t size, std::int64_t index) {
  // The call must throw a vyr::Error of kind index from list indexing, carrying the list size and
  // the index asked for; returning normally fails the check.
  try {
    call();
    FAIL() << "no error";
  } catch (const vyr::Error& error) {
    EXPECT_EQ(error.kind(), vyr::ErrorKind::index);
    EXPECT_EQ(error.operation().kind, vyr::Operation::Kind::list_index);
    EXPECT_EQ(error.operation().size, size);
    EXPECT_EQ(error.operation().number, index);
  }
}

TEST(Hardware, WhiteSpaceIsTheInterpretersSet) {
  // [c for c in range(0x110000) if chr(c).isspace()] in the interpreter.
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                             0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                             0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t count = 0;
  // Scans every code point up to 0x10FFFF and requires exactly the 29 listed to be white space;
  // zero width space and U+FEFF are not.
  for (char32_t code_point = 0; code_point < 0x110000; ++code_point) {
    count += vyr::text::is_space(code_point);
  }
  EXPECT_EQ(count, std::size(spaces));
  for (char32_t space : spaces)
    EXPECT_TRUE(vyr::text::is_space(space)) << static_cast<unsigned>(space);
  EXPECT_FALSE(vyr::text::is_space(0x200B));
  EXPECT_FALSE(vyr::text::is_space(0xFEFF));
}

TEST(Hardware, StripFollowsTheInterpreter) {
  EXPECT_EQ(vyr::text::strip(""), "");
  EXPECT_EQ(vyr::text::strip(" \t\n"), "");
  EXPECT_EQ(vyr::text::strip(kIdeographicSpace +
                             "\x1C"
                             "id 1" +
                             kNextLine + kLineSeparator),
            "id 1");
  EXPECT_EQ(vyr::text::strip(kZeroWidthSpace + "x" + kZeroWidthSpace),
            kZeroWidthSpace + "x" + kZeroWidthSpace);
  // The lone surrogate's bytes are kept as they stand, while the trailing space is removed.
  EXPECT_EQ(vyr::text::strip(kLoneSurrogate + " "), kLoneSurrogate);
}

TEST(Hardware, FirstWord) {
  EXPECT_EQ(hw::first_word("  abc def"), "abc");
  EXPECT_EQ(hw::first_word(kIdeographicSpace + "a" + kNextLine + "b"), "a");
  // Empty or all-space text splits into no words, so taking item 0 fails with size 0.
  expect_index_error([] { hw::first_word(""); }, 0, 0);
  expect_index_error([] { hw::first_word(" \t "); }, 0, 0);
}

// Takes the second field after splitting on ':', stripped. "ab:cd" stops at the next colon,
// "serial:" yields an empty field, and a line with no colon splits into one item, so index 1
// fails.
TEST(Hardware, ColonField) {
  EXPECT_EQ(hw::colon_field("serial\t\t: 00000000a1b2\n"), "00000000a1b2");
  EXPECT_EQ(hw::colon_field("serial : ab:cd"), "ab");
  EXPECT_EQ(hw::colon_field("serial:"), "");
  expect_index_error([] { hw::colon_field("serial 1234"); }, 1, 1);
}

// A root entry needs upper-case UUID= at the very start and a field of exactly "/"; the
// tab-separated line, another mount point, leading space or lower case all give nullopt. The UUID
// is split("=")[1].split()[0], so "==x" leaves an empty piece and an index error of size 0.
TEST(Hardware, FstabRootUuid) {
  EXPECT_EQ(hw::fstab_root_uuid("UUID=3e6b / ext4 defaults 0 1\n"), "3e6b");
  EXPECT_EQ(hw::fstab_root_uuid("UUID=ab=cd / ext4"), "ab");
  EXPECT_EQ(hw::fstab_root_uuid("UUID=3e6b\t/\text4"), std::nullopt);
  EXPECT_EQ(hw::fstab_root_uuid("UUID=3e6b /boot ext4"), std::nullopt);
  EXPECT_EQ(hw::fstab_root_uuid(" UUID=3e6b / ext4"), std::nullopt);
  EXPECT_EQ(hw::fstab_root_uuid("uuid=3e6b / ext4"), std::nullopt);
  expect_index_error([] { hw::fstab_root_uuid("UUID==x / ext4"); }, 0, 0);
  // "UUID= / ext4".split("=")[1].split()[0] is the slash itself.
  EXPECT_EQ(hw::fstab_root_uuid("UUID= / ext4"), "/");
}

// Returns the file system and mount of the first data line after the header, joined by a space. A
// line holding only the device takes its figures from the next line, and a device with nothing
// after it, or no data row at all, gives nullopt.
TEST(Hardware, DfFileSystemAndMount) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Filesystem Size Used Avail Use% Mounted on\n/dev/vda1 252G 51G 189G 22% /\n",
       "/dev/vda1 /"},
      // Blank lines around the report, tabs and wide spacing between the fields.
      {"\n\nFilesystem  Size\n overlay\t 59G  9G  47G  16%   /  \n\n", "overlay /"},
      // A device name too long for its column pushes the figures onto a line of their own.
      {"Filesystem Size\n/dev/mapper/vg0-root\n  252G 51G 189G 22% /\n", "/dev/mapper/vg0-root /"},
      {"Filesystem Size\nnone\n", std::nullopt},
      {"Filesystem Size\n", std::nullopt},
      {"  ", std::nullopt},
      // Non-ASCII white space separates fields as str.split() has it.
      {"head\n/dev/\u00e9\u3000x\u2028/", "/dev/\u00e9 /"},
  };
  for (const auto& [report, expected] : cases) {
    EXPECT_EQ(hw::df_file_system_and_mount(report), expected) << report;
  }
}

// after_last_colon keeps the stripped text after the final colon, or the whole stripped text when
// there is none. present_value strips, then treats empty or exactly "None" as absent, while
// lower-case "none" is a value.
TEST(Hardware, AfterLastColonAndPresentValue) {
  EXPECT_EQ(hw::after_last_colon("hw.model: MacBookPro18,3\n"), "MacBookPro18,3");
  EXPECT_EQ(hw::after_last_colon("a: b: c "), "c");
  EXPECT_EQ(hw::after_last_colon("  iMac21,1\n"), "iMac21,1");
  EXPECT_EQ(hw::present_value(" X1 \n"), "X1");
  EXPECT_EQ(hw::present_value("A\nB\n"), "A\nB");
  EXPECT_EQ(hw::present_value(" None\n"), std::nullopt);
  EXPECT_EQ(hw::present_value("\n"), std::nullopt);
  EXPECT_EQ(hw::present_value("none"), "none");
}

// Joining with "_" lets different parts give the same text, as the first check shows.
// "CPU_GET_FAILED" is a hard failure and not a fallback. "LINUX_X_FAIL" is a fallback but not the
// last resort, and "_UNKNOWN_FAIL" is both.
TEST(Hardware, FingerprintTextAndSuffixes) {
  EXPECT_EQ(hw::fingerprint_text("A_B", "C", "D"), hw::fingerprint_text("A", "B_C", "D"));
  EXPECT_EQ(hw::fingerprint_text("ABC", "123", "XYZ"), "ABC_123_XYZ");
  EXPECT_EQ(hw::collection_failure_message("C", "DISK_GET_FAILED", "B"),
            "Failed to get hardware info: CPU=C, Disk=DISK_GET_FAILED, Board=B");
  EXPECT_TRUE(hw::is_hard_failure("CPU_GET_FAILED"));
  EXPECT_FALSE(hw::is_fallback("CPU_GET_FAILED"));
  EXPECT_TRUE(hw::is_fallback("LINUX_X_FAIL"));
  EXPECT_FALSE(hw::is_last_resort("LINUX_X_FAIL"));
  EXPECT_TRUE(hw::is_last_resort("_UNKNOWN_FAIL"));
  EXPECT_TRUE(hw::is_fallback("_UNKNOWN_FAIL"));
}

// head takes code points, not bytes, and returns the whole text when it is shorter than the count.
TEST(Hardware, HeadCountsCodePoints) {
  EXPECT_EQ(hw::head("\xE4\xB8\xAD"
                     "abc",
                     2),
            "\xE4\xB8\xAD"
            "a");
  EXPECT_EQ(hw::head("ab", 100), "ab");
}

}  // namespace
