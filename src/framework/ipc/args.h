#pragma once
// Reading command arguments from an invocation's JSON body, with the exact argument-error texts
// the web client sees: the one checked reader of the shell's own commands and of the built-in
// services, so no page input can make a reader throw. The value readers are also the building
// blocks of the feature modules' record readers; they report only the reason, and ArgReader adds
// the "invalid args" frame.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/ipc/invocation.h"

namespace tuvimo::framework {

using Bytes = std::vector<std::uint8_t>;
using StringMap = std::map<std::string, std::string>;
template <class T>
using Read = std::expected<T, std::string>;

// Unwraps a Read<T> into `var` or returns its error from the enclosing function.
#define TUVIMO_READ(var, expr)                                   \
  auto var##_read = (expr);                                      \
  if (!var##_read) return std::unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

// How the JSON reader names a found value: "integer `5`", "string \"a\"", "null", "sequence", ...
std::string describe_json(const Json& value);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(const Json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(const Json& found, std::string_view expected);
// "missing field `<field>`"
std::string missing_field(std::string_view field);

// Value readers; the error is the reason alone.
Read<std::string> read_string(const Json& value);
Read<bool> read_bool(const Json& value);
Read<double> read_number(const Json& value);  // any number, as f64
Read<std::uint8_t> read_u8(const Json& value);
Read<std::uint32_t> read_u32(const Json& value);
Read<std::int32_t> read_i32(const Json& value);
Read<std::uint64_t> read_u64(const Json& value);
Read<std::int64_t> read_i64(const Json& value);
Read<std::vector<std::string>> read_string_list(const Json& value);
Read<Bytes> read_bytes(const Json& value);  // an array of integers 0 to 255, never a string
Read<StringMap> read_string_map(const Json& value);

// An array read item by item with `item` (a Read<T>(const Json&) reader).
template <class F>
auto read_list(const Json& value, F&& item) -> Read<std::vector<typename std::invoke_result_t<F&, const Json&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Json&>::value_type;
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    auto one = item(element);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// The object of a record, or "invalid type: <found>, expected struct <name>".
Read<const Json*> record_object(const Json& value, std::string_view struct_name);

// "invalid length <found>, expected <expected>"
std::string invalid_length(std::size_t found, std::string_view expected);

// The fields of a record as JSON values: by key from an object, by position from an array of
// `min`..N elements; null where a field is absent. Like the JSON reader, the fields' own type
// errors come before the record's shape error (a missing field, a wrong length), which waits in
// `shape`.
template <std::size_t N>
struct RecordFields {
  std::array<const Json*, N> values{};
  std::optional<std::string> shape;
};

template <std::size_t N>
Read<RecordFields<N>> record_fields(const Json& value, std::string_view struct_name,
                                    const std::array<std::string_view, N>& names, std::size_t min) {
  RecordFields<N> out;
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = value.find(names[i]);
      if (it != value.end()) out.values[i] = &*it;
      else if (i < min && !out.shape) out.shape = missing_field(names[i]);
    }
    return out;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size() && i < N; ++i) out.values[i] = &value[i];
    if (value.size() < min) {
      out.shape = invalid_length(value.size(), "struct " + std::string(struct_name) + " with " + std::to_string(N) +
                                                   " elements");
    } else if (value.size() > N) {
      out.shape = invalid_length(value.size(), "fewer elements in array");
    }
    return out;
  }
  return std::unexpected(invalid_type(value, "struct " + std::string(struct_name)));
}

// Fields of a record object, for the feature modules' record readers.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : object_(object) {}

  // A missing field is "missing field `<name>`"; null is read as the value (and so fails for
  // everything but optional fields).
  template <class F>
  auto required(std::string_view field, F&& reader) const -> std::invoke_result_t<F&, const Json&> {
    const Json* value = find(field);
    if (!value) return std::unexpected(missing_field(field));
    return reader(*value);
  }

  // A missing field or null is absent.
  template <class F>
  auto optional(std::string_view field, F&& reader) const
      -> Read<std::optional<typename std::invoke_result_t<F&, const Json&>::value_type>> {
    const Json* value = find(field);
    if (!value || value->is_null()) return std::nullopt;
    auto read = reader(*value);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional(std::move(*read));
  }

 private:
  const Json* find(std::string_view field) const;
  const Json& object_;
};

// A record of a feature module that this build does not carry yet: checked to be an object and
// kept whole, so the command's other arguments still decode with their exact errors.
struct PendingRecord {
  Json value;
};
Read<PendingRecord> read_pending_record(const Json& value, std::string_view struct_name);

// The named arguments of one invocation. Each getter returns the value or the whole message:
// "invalid args `<key>` for command `<command>`: <reason>".
class ArgReader {
 public:
  explicit ArgReader(const Invocation& invocation)
      : command_key_(invocation.command),
        body_(std::get_if<Json>(&invocation.body)),
        open_channel_(&invocation.open_channel),
        byte_args_(&invocation.byte_args) {}
  // The arguments of a built-in service command, as the bridge hands them over.
  ArgReader(std::string_view command_key, const Json& args) : command_key_(command_key), body_(&args) {}

  Read<std::string> string(std::string_view key) const { return required(key, read_string); }
  Read<double> number(std::string_view key) const { return required(key, read_number); }
  Read<std::uint32_t> u32(std::string_view key) const { return required(key, read_u32); }
  Read<std::int64_t> i64(std::string_view key) const { return required(key, read_i64); }
  Read<std::vector<std::string>> string_list(std::string_view key) const { return required(key, read_string_list); }
  // Bytes sent as a byte argument of the transport, else a JSON array of integers 0 to 255.
  Read<Bytes> bytes(std::string_view key) const;
  Read<std::optional<Bytes>> optional_bytes(std::string_view key) const;
  Read<std::optional<StringMap>> optional_string_map(std::string_view key) const {
    return optional(key, read_string_map);
  }
  Read<std::optional<std::string>> optional_string(std::string_view key) const { return optional(key, read_string); }
  Read<std::optional<bool>> optional_bool(std::string_view key) const { return optional(key, read_bool); }
  Read<std::optional<double>> optional_number(std::string_view key) const { return optional(key, read_number); }
  Read<std::optional<std::int32_t>> optional_i32(std::string_view key) const { return optional(key, read_i32); }
  Read<std::optional<std::int64_t>> optional_i64(std::string_view key) const { return optional(key, read_i64); }
  // The ordered channel the page passed as "__CHANNEL__:<id>".
  Read<std::shared_ptr<Channel>> channel(std::string_view key) const;
  // The same, absent when the key is missing or null.
  Read<std::optional<std::shared_ptr<Channel>>> optional_channel(std::string_view key) const;

  // A required argument read with any value reader (records, lists of records).
  template <class F>
  auto required(std::string_view key, F&& reader) const -> std::invoke_result_t<F&, const Json&> {
    auto value = lookup(key, false);
    if (!value) return std::unexpected(std::move(value.error()));
    auto read = reader(**value);
    if (!read) return std::unexpected(invalid_args(key, read.error()));
    return read;
  }

  // An optional argument: a missing key, null, or a body that is not an object is absent.
  template <class F>
  auto optional(std::string_view key, F&& reader) const
      -> Read<std::optional<typename std::invoke_result_t<F&, const Json&>::value_type>> {
    auto value = lookup(key, true);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null()) return std::nullopt;
    auto read = reader(**value);
    if (!read) return std::unexpected(invalid_args(key, read.error()));
    return std::optional(std::move(*read));
  }

  // The command's name as errors give it: a built-in service's command without "plugin:<service>|".
  std::string_view command() const;
  std::string invalid_args(std::string_view key, std::string_view reason) const;

 private:
  // The value under the key; null pointer for an absent optional argument.
  Read<const Json*> lookup(std::string_view key, bool optional) const;
  std::optional<Bytes> take_byte_arg(std::string_view key) const;
  Read<std::shared_ptr<Channel>> channel_of(std::string_view key, const Json& value) const;
  std::string_view command_key_;
  const Json* body_;  // null for a raw byte payload
  const std::function<std::shared_ptr<Channel>(std::uint32_t id)>* open_channel_ = nullptr;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>>* byte_args_ = nullptr;
};

// A command answer holding bytes: a JSON array of the integers 0 to 255.
Json bytes_json(std::span<const std::uint8_t> bytes);

}  // namespace tuvimo::framework
