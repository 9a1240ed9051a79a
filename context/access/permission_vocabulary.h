#pragma once
// The permission vocabulary of the framework's built-in services: for every command an
// "allow-" and a "deny-" permission, each service's default set, and the opener's scope-only
// "allow-default-urls". Generated at start from the compact service table in the .cpp.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tuvimo::context::access {

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permission identifiers of the same service; for "core", other services' default sets
  // ("core:path:default").
  std::vector<std::string> permissions;
};

struct ServicePermissions {
  std::string service;  // core services carry the prefix "core:"
  PermissionSet default_set;
  std::map<std::string, PermissionEntry, std::less<>> permissions;
};

// The 18 services in ascending byte order of their names.
std::vector<ServicePermissions> build_permission_vocabulary();

// "allow-" or "deny-" + the command with "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// "plugin:" + the service without "core:" + "|" + the command.
std::string command_key(std::string_view service, std::string_view command);

// Every command key of the vocabulary, ascending.
std::vector<std::string> all_command_keys(std::span<const ServicePermissions> vocabulary);

}  // namespace tuvimo::context::access
