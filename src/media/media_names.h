#pragma once
// File names in the media folder: the one safe name a page's file name reduces to, extensions,
// the unique-name rule's stem and suffix, and the MIME tables of the reading commands.

#include <optional>
#include <string>
#include <string_view>

namespace tuvimo::media {

// The final component of the name read as a Windows path ("/" and "\" both separate, a drive
// prefix is not a component), with NUL replaced by "_"; "unnamed" when nothing usable is left.
std::string sanitize_file_name(std::string_view name);

// The text after the last "." of the final component; none without a ".", or when the only "."
// is the first character; "" for a name ending in ".". Invalid UTF-8 counts as none.
std::optional<std::string_view> file_extension(std::string_view name);

// The name split for the unique-name rule: "report.pdf" → {"report", ".pdf"}, ".env" → {".env", ""},
// "notes." → {"notes", "."}.
struct StemSuffix {
  std::string stem, suffix;
};
StemSuffix split_stem_suffix(std::string_view name);

// The final component of a path ("" when it has none).
std::string_view final_component(std::string_view path);

// Names the web client's media cache gives its entries: 32 lower-case hexadecimal digits and "-".
bool is_native_entry_name(std::string_view name);

// MIME types by extension, compared exactly (letter case included).
std::string_view media_mime_type(std::string_view path);
std::string_view dropped_file_mime_type(std::string_view path);

}  // namespace tuvimo::media
