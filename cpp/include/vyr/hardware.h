// Text rules of the hardware fingerprint: reading values out of tool output and kernel files with
// the interpreter's string semantics, the fingerprint text and the meaning of marker suffixes.
//
// Texts are UTF-8 as in text.h (a lone surrogate is one three-byte code point). White space is
// text::is_space, the interpreter's str.isspace() set, so text::strip() and the first word agree
// with str.strip() and str.split() on any input. All functions are pure and may be called from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vyr/text.h"

namespace vyr::hardware {

// text.split()[0]: the first run of non-white-space. Throws vyr::Error of kind index, standing for
// that list index (errors.h), when the text is empty or white space only.
std::string_view first_word(std::string_view utf8);

// line.split(":")[1].strip(): the field between the first and the second colon, trimmed. Throws
// as first_word does when the line holds no colon.
std::string_view colon_field(std::string_view line);

// The root file system's UUID from one fstab line: nullopt unless the line begins with "UUID="
// and contains " / "; then line.split("=")[1].split()[0], which throws as first_word does when
// that piece is blank.
std::optional<std::string_view> fstab_root_uuid(std::string_view line);

// The stable fields of a `df` report on one file system: its first field (the file system) and
// its last (the mount point) after the heading line, joined by one space:
//   fields = report.strip().split("\n", 1)[1].split(); fields[0] + " " + fields[-1]
// nullopt when the trimmed report has a single line or fewer than two fields follow it. The
// fields between (size, used, available, use%) change as the disk fills, so a value built from
// them would too. The rest of the report is read as one: a long device name may push the figures
// and the mount point onto a line of their own.
std::optional<std::string> df_file_system_and_mount(std::string_view report);

// The model of a "name: model" line: the text after the last colon (the whole text without one),
// trimmed.
std::string_view after_last_colon(std::string_view output);

// The trimmed output when it is neither empty nor "None" (how the shell prints a missing value).
std::optional<std::string_view> present_value(std::string_view output);

// text[:count] by code point.
std::string head(std::string_view utf8, std::size_t count);

// cpu + "_" + disk + "_" + board, unescaped and untrimmed: the text the fingerprint digests.
inline constexpr std::string_view kFingerprintSeparator = "_";
std::string fingerprint_text(std::string_view cpu, std::string_view disk, std::string_view board);

// "Failed to get hardware info: CPU=<cpu>, Disk=<disk>, Board=<board>": the pieces before each
// value.
inline constexpr std::string_view kCollectionFailurePieces[3] = {
    "Failed to get hardware info: CPU=", ", Disk=", ", Board="};
std::string collection_failure_message(std::string_view cpu, std::string_view disk,
                                       std::string_view board);

// The endings of a hard failure's marker, a fallback value and a last-resort marker.
inline constexpr std::string_view kHardFailureSuffix = "_GET_FAILED";
inline constexpr std::string_view kFallbackSuffix = "_FAIL";
inline constexpr std::string_view kLastResortSuffix = "_UNKNOWN_FAIL";

// Suffix classes of a hardware value: a hard failure (the Windows markers, "_GET_FAILED"), a
// fallback value ("_FAIL"), a last-resort marker ("_UNKNOWN_FAIL", a kind of fallback value).
bool is_hard_failure(std::string_view value);
bool is_fallback(std::string_view value);
bool is_last_resort(std::string_view value);

}  // namespace vyr::hardware
