#include "app/crash/report_text.h"

#include <csignal>

namespace tuvimo::app::crash {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

}  // namespace

void TextBuffer::append(std::string_view text) noexcept {
  for (char c : text) append(c);
}

void TextBuffer::append(char c) noexcept {
  if (size_ < capacity_) {
    data_[size_++] = c;
  } else {
    overflowed_ = true;
  }
}

void TextBuffer::append_decimal(std::uint64_t value) noexcept {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) append(digits[--n]);
}

void TextBuffer::append_hex(std::uint64_t value) noexcept {
  char digits[16];
  std::size_t n = 0;
  do {
    digits[n++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) append(digits[--n]);
}

std::size_t utf8_sequence_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!continuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

void TextBuffer::append_valid_utf8(std::string_view text) noexcept {
  while (!text.empty()) {
    std::size_t n = utf8_sequence_length(text);
    if (n == 0) {
      append(kReplacement);
      text.remove_prefix(1);
    } else {
      append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
}

void TextBuffer::append_json_string(std::string_view text) noexcept {
  append('"');
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80) {
      std::size_t n = utf8_sequence_length(text);
      if (n == 0) {
        append("\\ufffd");
        text.remove_prefix(1);
      } else {
        append(text.substr(0, n));
        text.remove_prefix(n);
      }
      continue;
    }
    text.remove_prefix(1);
    switch (c) {
      case '"': append("\\\""); break;
      case '\\': append("\\\\"); break;
      case '\b': append("\\b"); break;
      case '\f': append("\\f"); break;
      case '\n': append("\\n"); break;
      case '\r': append("\\r"); break;
      case '\t': append("\\t"); break;
      default:
        if (c < 0x20) {
          append("\\u00");
          append(kHexDigits[c >> 4]);
          append(kHexDigits[c & 0xF]);
        } else {
          append(static_cast<char>(c));
        }
    }
  }
  append('"');
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text.size();
  std::size_t end = max_bytes;
  // Back over the continuation bytes of a character that the cut would split (at most three).
  std::size_t steps = 0;
  while (end > 0 && steps < 4 && continuation(static_cast<unsigned char>(text[end]))) {
    --end;
    ++steps;
  }
  return end;
}

void render_report(const ReportView& report, TextBuffer& out) noexcept {
  auto key = [&](std::string_view name) {
    out.append("  \"");
    out.append(name);
    out.append("\": ");
  };
  auto optional = [&](const std::optional<std::string_view>& value) {
    if (value) {
      out.append_json_string(*value);
    } else {
      out.append("null");
    }
  };
  out.append("{\n");
  key("kind");
  out.append_json_string(report.kind);
  out.append(",\n");
  key("message");
  out.append_json_string(report.message);
  out.append(",\n");
  key("location");
  optional(report.location);
  out.append(",\n");
  key("thread");
  optional(report.thread);
  out.append(",\n");
  key("backtrace");
  optional(report.backtrace);
  out.append(",\n");
  key("app_version");
  out.append_json_string(report.app_version);
  out.append(",\n");
  key("os");
  out.append_json_string(report.os);
  out.append(",\n");
  key("arch");
  out.append_json_string(report.arch);
  out.append(",\n");
  key("at");
  out.append_decimal(report.at);
  out.append("\n}");
}

std::size_t rendered_size_bound(const ReportView& report) noexcept {
  auto size = [](const std::optional<std::string_view>& value) { return value ? value->size() : 0; };
  std::size_t text = report.kind.size() + report.message.size() + size(report.location) + size(report.thread) +
                     size(report.backtrace) + report.app_version.size() + report.os.size() + report.arch.size();
  return 6 * text + 256;  // keys, punctuation, the number
}

void append_report_file_name(std::uint64_t at, std::uint64_t pid, TextBuffer& out) noexcept {
  out.append_decimal(at);
  out.append('-');
  out.append_decimal(pid);
  out.append(".json");
}

std::string_view signal_name(int signal) noexcept {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

}  // namespace tuvimo::app::crash
