#pragma once
// Argument reading for the built-in service commands: the framework's checked reader, so the
// services' "invalid args" texts have the form of the shell's own commands and nothing a page
// sends can make a reader throw.

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/ipc/args.h"
#include "framework/ipc/invocation.h"

namespace tuvimo::framework::services {

// "invalid args `<key>` for command `<command>`: <reason>"; the command is the name after "|".
inline std::string invalid_args(std::string_view command_key, std::string_view key, std::string_view reason) {
  return ArgReader(command_key, Json()).invalid_args(key, reason);
}

// The value under the key; null when absent or when the body is not an object.
inline const Json* arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

inline std::expected<std::string, std::string> string_arg(const Json& args, std::string_view command_key,
                                                          std::string_view key) {
  return ArgReader(command_key, args).string(key);
}

// Resource ids and other non-negative whole numbers.
inline std::expected<std::uint64_t, std::string> id_arg(const Json& args, std::string_view command_key,
                                                        std::string_view key) {
  return ArgReader(command_key, args).required(key, read_u64);
}

// "__CHANNEL__:<id>" → the id; absent or null → nullopt.
inline std::expected<std::optional<std::uint32_t>, std::string> channel_arg(const Json& args,
                                                                            std::string_view command_key,
                                                                            std::string_view key) {
  const Json* value = arg(args, key);
  if (!value || value->is_null()) return std::nullopt;
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value->is_string()) return std::unexpected(invalid_args(command_key, key, invalid_type(*value, "a string")));
  std::string_view text = value->get_ref<const std::string&>();
  if (text.starts_with(kPrefix)) {
    std::string_view digits = text.substr(kPrefix.size());
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) return id;
  }
  return std::unexpected(
      invalid_args(command_key, key, invalid_value(*value, "a channel reference \"__CHANNEL__:<id>\"")));
}

}  // namespace tuvimo::framework::services
