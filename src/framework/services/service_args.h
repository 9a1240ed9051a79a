#pragma once
// Argument reading for the built-in service commands, with the "invalid args" texts pages see.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/ipc/invocation.h"

namespace tuvimo::framework::services {

// "invalid args `<key>` for command `<command>`: <reason>"; the command is the name after "|".
inline std::string invalid_args(std::string_view command_key, std::string_view key, std::string_view reason) {
  auto bar = command_key.rfind('|');
  std::string_view command = bar == std::string_view::npos ? command_key : command_key.substr(bar + 1);
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

inline const Json* arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

inline std::expected<std::string, std::string> string_arg(const Json& args, std::string_view command_key,
                                                          std::string_view key) {
  const Json* value = arg(args, key);
  if (!value) return std::unexpected(invalid_args(command_key, key, "missing required key " + std::string(key)));
  if (!value->is_string()) return std::unexpected(invalid_args(command_key, key, "invalid type, expected a string"));
  return value->get<std::string>();
}

// Resource ids and other non-negative whole numbers.
inline std::expected<std::uint64_t, std::string> id_arg(const Json& args, std::string_view command_key,
                                                        std::string_view key) {
  const Json* value = arg(args, key);
  if (!value) return std::unexpected(invalid_args(command_key, key, "missing required key " + std::string(key)));
  if (!value->is_number_integer() || value->get<std::int64_t>() < 0) {
    return std::unexpected(invalid_args(command_key, key, "invalid type, expected a non-negative integer"));
  }
  return value->get<std::uint64_t>();
}

// "__CHANNEL__:<id>" → the id; absent or null → nullopt.
inline std::expected<std::optional<std::uint32_t>, std::string> channel_arg(const Json& args,
                                                                            std::string_view command_key,
                                                                            std::string_view key) {
  const Json* value = arg(args, key);
  if (!value || value->is_null()) return std::nullopt;
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (text.starts_with(kPrefix) && text.size() > kPrefix.size() && text.size() <= kPrefix.size() + 10) {
      std::uint64_t id = 0;
      bool digits = true;
      for (char c : std::string_view(text).substr(kPrefix.size())) {
        if (c < '0' || c > '9') { digits = false; break; }
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits && id <= UINT32_MAX) return static_cast<std::uint32_t>(id);
    }
  }
  return std::unexpected(invalid_args(command_key, key, "invalid type, expected a channel"));
}

}  // namespace tuvimo::framework::services
