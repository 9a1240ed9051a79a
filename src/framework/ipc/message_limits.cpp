#include "framework/ipc/message_limits.h"

#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

namespace tuvimo::framework {
namespace {

using Json = nlohmann::json;

// Reads the top level of a message up to the depth limit and keeps its `id` and `cmd`.
class HeadReader final : public nlohmann::json_sax<Json> {
 public:
  explicit HeadReader(int limit) : limit_(limit) {}
  MessageHead head;

  bool null() override { return value_done(); }
  bool boolean(bool) override { return value_done(); }
  bool number_integer(number_integer_t n) override {
    if (depth_ == 1 && key_ == "id") head.id = n;
    return value_done();
  }
  bool number_unsigned(number_unsigned_t n) override {
    if (depth_ == 1 && key_ == "id" && n <= static_cast<number_unsigned_t>(INT64_MAX)) {
      head.id = static_cast<std::int64_t>(n);
    }
    return value_done();
  }
  bool number_float(number_float_t, const string_t&) override { return value_done(); }
  bool string(string_t& text) override {
    if (depth_ == 1 && key_ == "cmd" && text.size() <= 256) head.cmd = text;
    return value_done();
  }
  bool binary(binary_t&) override { return value_done(); }
  bool start_object(std::size_t) override { return ++depth_ <= limit_; }
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = key;
    return true;
  }
  bool end_object() override {
    --depth_;
    return value_done();
  }
  bool start_array(std::size_t) override { return ++depth_ <= limit_; }
  bool end_array() override {
    --depth_;
    return value_done();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value_done() {
    if (depth_ == 1) key_.clear();
    return true;
  }
  int limit_;
  int depth_ = 0;
  std::string key_;
};

}  // namespace

bool nested_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return false;
}

MessageHead read_message_head(std::string_view text, int limit) {
  HeadReader reader(limit);
  try {
    (void)Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, false);
  } catch (const std::exception&) {
    // What was read before the fault stands.
  }
  return reader.head;
}

}  // namespace tuvimo::framework
