#pragma once
// The grants of the built-in services per window, resolved from the capabilities' permission
// references against the permission vocabulary.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/access/permission_vocabulary.h"
#include "context/access/url_scopes.h"

namespace tuvimo::context::access {

struct CommandGrant {
  std::vector<std::string> windows;   // wildcard patterns over window labels
  std::vector<std::string> webviews;  // wildcard patterns over webview labels
  bool local = true;                  // the application's own pages (no remote grants exist)
  std::optional<std::uint64_t> scope;  // key into command_scopes
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> granted;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, UrlScope> command_scopes;
  std::map<std::string, UrlScope, std::less<>> service_scopes;  // by service name, without "core:"
};

// The capabilities of this program, resolved. Fails only on a reference the vocabulary does not
// know, which is a fault of the built-in tables.
std::expected<GrantTable, std::string> build_grant_table(std::span<const ServicePermissions> vocabulary,
                                                         const FetchHosts& hosts);

}  // namespace tuvimo::context::access
