#pragma once
// Text building for crash reports that works inside a fatal-signal handler: fixed buffers the
// caller owns, no allocation, no locale, no stdio.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tuvimo::app::crash {

inline constexpr std::size_t kMaxBacktraceBytes = 6000;

// Appends into caller-owned memory; what does not fit is dropped and remembered.
class TextBuffer {
 public:
  TextBuffer(char* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}

  void append(std::string_view text) noexcept;
  void append(char c) noexcept;
  void append_decimal(std::uint64_t value) noexcept;
  // Lower-case hexadecimal digits without leading zeros ("0" for zero), no prefix.
  void append_hex(std::uint64_t value) noexcept;
  // A JSON string literal, quotes included. Invalid UTF-8 becomes U+FFFD, so the result is
  // always valid JSON.
  void append_json_string(std::string_view text) noexcept;
  // Appends UTF-8 text with every invalid sequence replaced by U+FFFD.
  void append_valid_utf8(std::string_view text) noexcept;

  void clear() noexcept {
    size_ = 0;
    overflowed_ = false;
  }
  void resize_down(std::size_t size) noexcept {
    if (size < size_) size_ = size;
  }
  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  bool overflowed() const noexcept { return overflowed_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

// Length of the longest prefix of at most `max_bytes` that does not end inside a multi-byte
// UTF-8 character.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes) noexcept;

// Length of the first valid UTF-8 sequence at the start of `text`, 0 when it is invalid or empty.
std::size_t utf8_sequence_length(std::string_view text) noexcept;

// One report as views of memory the caller keeps alive.
struct ReportView {
  std::string_view kind;
  std::string_view message;
  std::optional<std::string_view> location;
  std::optional<std::string_view> thread;
  std::optional<std::string_view> backtrace;
  std::string_view app_version;
  std::string_view os;
  std::string_view arch;
  std::uint64_t at = 0;
};

// The report file's text: the nine keys in order, two spaces of indentation per level, ": "
// between key and value, null for absent values, no final line break.
void render_report(const ReportView& report, TextBuffer& out) noexcept;

// Bytes render_report can need at most for these field sizes (every byte escaped to \u00XX).
std::size_t rendered_size_bound(const ReportView& report) noexcept;

// The report file's name: `at`, "-", the process id, ".json".
void append_report_file_name(std::uint64_t at, std::uint64_t pid, TextBuffer& out) noexcept;

// "SIGSEGV" and so on for the signals the handler takes; "signal" otherwise.
std::string_view signal_name(int signal) noexcept;

}  // namespace tuvimo::app::crash
