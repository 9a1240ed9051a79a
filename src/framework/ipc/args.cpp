#include "framework/ipc/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tuvimo::framework {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "?";
  std::string text(buffer, end);
  // Whole floats keep a decimal point so they read as floats ("1.0", not "1").
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u{%x}", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// An integer value of the JSON number, when it is one (floats are not).
template <class T>
Read<T> read_integer(const Json& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(value, expected));
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (n < 0) return std::unexpected(invalid_value(value, expected));
      if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(value, expected));
    } else {
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(value, expected));
    }
    return static_cast<T>(n);
  }
  return std::unexpected(invalid_type(value, expected));
}

}  // namespace

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

Read<std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Read<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Read<double> read_number(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

Read<std::uint8_t> read_u8(const Json& value) { return read_integer<std::uint8_t>(value, "u8"); }
Read<std::uint32_t> read_u32(const Json& value) { return read_integer<std::uint32_t>(value, "u32"); }
Read<std::int32_t> read_i32(const Json& value) { return read_integer<std::int32_t>(value, "i32"); }
Read<std::uint64_t> read_u64(const Json& value) { return read_integer<std::uint64_t>(value, "u64"); }
Read<std::int64_t> read_i64(const Json& value) { return read_integer<std::int64_t>(value, "i64"); }

Read<std::vector<std::string>> read_string_list(const Json& value) { return read_list(value, read_string); }

Read<Bytes> read_bytes(const Json& value) { return read_list(value, read_u8); }

Read<StringMap> read_string_map(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  StringMap out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto text = read_string(it.value());
    if (!text) return std::unexpected(std::move(text.error()));
    out.emplace(it.key(), std::move(*text));
  }
  return out;
}

std::string invalid_length(std::size_t found, std::string_view expected) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}

Read<const Json*> record_object(const Json& value, std::string_view struct_name) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(struct_name)));
  return &value;
}

const Json* FieldReader::find(std::string_view field) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(field);
  return it == object_.end() ? nullptr : &*it;
}

Read<PendingRecord> read_pending_record(const Json& value, std::string_view struct_name) {
  TUVIMO_READ(object, record_object(value, struct_name));
  return PendingRecord{*object};
}

std::string_view ArgReader::command() const {
  std::string_view name = command_key_;
  if (name.starts_with("plugin:")) {
    if (auto bar = name.find('|'); bar != std::string_view::npos) name.remove_prefix(bar + 1);
  }
  return name;
}

std::string ArgReader::invalid_args(std::string_view key, std::string_view reason) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command();
  out += "`: ";
  out += reason;
  return out;
}

Read<const Json*> ArgReader::lookup(std::string_view key, bool optional) const {
  const std::string command(this->command());
  const Json* body = body_;
  if (!body) {
    return std::unexpected(invalid_args(key, "command " + command + " expected a value for key " + std::string(key) +
                                                 " but the IPC call used a bytes payload"));
  }
  if (body->is_object()) {
    auto it = body->find(key);
    if (it != body->end()) return &*it;
  }
  if (optional) return nullptr;
  return std::unexpected(invalid_args(key, "command " + command + " missing required key " + std::string(key)));
}

Read<std::shared_ptr<Channel>> ArgReader::channel(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(std::move(value.error()));
  return channel_of(key, **value);
}

Read<std::optional<std::shared_ptr<Channel>>> ArgReader::optional_channel(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr || (*value)->is_null()) return std::nullopt;
  auto channel = channel_of(key, **value);
  if (!channel) return std::unexpected(std::move(channel.error()));
  return std::optional(std::move(*channel));
}

Read<std::shared_ptr<Channel>> ArgReader::channel_of(std::string_view key, const Json& v) const {
  if (!v.is_string()) return std::unexpected(invalid_args(key, invalid_type(v, "a string")));
  std::string_view text = v.get_ref<const std::string&>();
  std::uint32_t id = 0;
  bool well_formed = text.starts_with(kChannelPrefix);
  if (well_formed) {
    std::string_view digits = text.substr(kChannelPrefix.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    well_formed = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  }
  if (!well_formed) {
    return std::unexpected(invalid_args(key, invalid_value(v, "a channel reference \"__CHANNEL__:<id>\"")));
  }
  std::shared_ptr<Channel> channel = open_channel_ && *open_channel_ ? (*open_channel_)(id) : nullptr;
  if (!channel) return std::unexpected(invalid_args(key, "channel " + std::to_string(id) + " is not open"));
  return channel;
}

std::optional<Bytes> ArgReader::take_byte_arg(std::string_view key) const {
  if (!byte_args_) return std::nullopt;
  auto it = byte_args_->find(key);
  if (it == byte_args_->end()) return std::nullopt;
  Bytes out = std::move(it->second);
  byte_args_->erase(it);
  return out;
}

Read<Bytes> ArgReader::bytes(std::string_view key) const {
  if (auto taken = take_byte_arg(key)) return std::move(*taken);
  return required(key, read_bytes);
}

Read<std::optional<Bytes>> ArgReader::optional_bytes(std::string_view key) const {
  if (auto taken = take_byte_arg(key)) return std::optional(std::move(*taken));
  return optional(key, read_bytes);
}

Json bytes_json(std::span<const std::uint8_t> bytes) {
  Json out = Json::array();
  for (std::uint8_t b : bytes) out.push_back(b);
  return out;
}

}  // namespace tuvimo::framework
