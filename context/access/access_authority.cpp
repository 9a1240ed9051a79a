#include "context/access/access_authority.h"

namespace tuvimo::context::access {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kFetchKey = "plugin:http|fetch";

bool grant_matches(const CommandGrant& grant, std::string_view window_label) {
  if (!grant.local) return false;  // remote grants would need the page address; none exist
  for (const std::string& pattern : grant.windows) {
    if (wildcard_match(pattern, window_label)) return true;
  }
  return false;
}

std::string_view service_of(std::string_view command_key) {
  std::string_view rest = command_key.substr(kPluginPrefix.size());
  return rest.substr(0, rest.find('|'));
}

}  // namespace

std::string not_allowed_by_acl(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

std::string fetch_url_refused(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

std::string opener_url_refused(std::string_view url) { return "Not allowed to open url " + std::string(url); }

std::expected<AccessAuthority, std::string> AccessAuthority::build(std::vector<ServicePermissions> vocabulary,
                                                                   GrantTable grants) {
  AccessAuthority out;
  out.vocabulary_ = std::move(vocabulary);
  out.grants_ = std::move(grants);
  if (auto it = out.grants_.granted.find(kFetchKey); it != out.grants_.granted.end()) {
    for (const CommandGrant& grant : it->second) {
      if (!grant.scope) continue;
      auto scope = out.grants_.command_scopes.find(*grant.scope);
      if (scope == out.grants_.command_scopes.end()) {
        return std::unexpected("fetch grant names a missing scope " + std::to_string(*grant.scope));
      }
      auto compiled = FetchScope::compile(scope->second);
      if (!compiled) return std::unexpected(compiled.error());
      out.fetch_scopes_.push_back(std::move(*compiled));
    }
  }
  if (auto it = out.grants_.service_scopes.find("opener"); it != out.grants_.service_scopes.end()) {
    auto compiled = OpenerScope::compile(it->second);
    if (!compiled) return std::unexpected(compiled.error());
    out.opener_scope_ = std::move(*compiled);
  }
  return out;
}

std::vector<const CommandGrant*> AccessAuthority::matching_grants(std::string_view window_label,
                                                                  std::string_view command_key) const {
  std::vector<const CommandGrant*> out;
  auto it = grants_.granted.find(command_key);
  if (it == grants_.granted.end()) return out;
  for (const CommandGrant& grant : it->second) {
    if (grant_matches(grant, window_label)) out.push_back(&grant);
  }
  return out;
}

std::expected<void, std::string> AccessAuthority::check(std::string_view window_label, std::string_view command_key,
                                                        PageOrigin origin) const {
  auto refuse = [&] { return std::unexpected(not_allowed_by_acl(command_key)); };
  // Nothing is granted to outside pages, so they can call neither a service nor our own commands.
  if (origin != PageOrigin::Local) return refuse();
  if (!command_key.starts_with(kPluginPrefix)) return {};
  if (auto denied = grants_.denied.find(command_key); denied != grants_.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (grant_matches(grant, window_label)) return refuse();
    }
  }
  auto it = grants_.granted.find(command_key);
  if (it == grants_.granted.end()) return refuse();
  for (const CommandGrant& grant : it->second) {
    if (grant_matches(grant, window_label)) return {};
  }
  return refuse();
}

bool AccessAuthority::fetch_url_allowed(std::string_view url) const {
  for (const FetchScope& scope : fetch_scopes_) {
    if (scope.allows(url)) return true;
  }
  return false;
}

bool AccessAuthority::opener_url_allowed(std::string_view url) const { return opener_scope_.allows(url); }

std::vector<const UrlScope*> AccessAuthority::scopes_for(std::string_view window_label,
                                                         std::string_view command_key) const {
  std::vector<const UrlScope*> out;
  if (!check(window_label, command_key)) return out;
  for (const CommandGrant* grant : matching_grants(window_label, command_key)) {
    if (!grant->scope) continue;
    if (auto it = grants_.command_scopes.find(*grant->scope); it != grants_.command_scopes.end()) {
      out.push_back(&it->second);
    }
  }
  if (command_key.starts_with(kPluginPrefix)) {
    if (auto it = grants_.service_scopes.find(service_of(command_key)); it != grants_.service_scopes.end()) {
      out.push_back(&it->second);
    }
  }
  return out;
}

std::expected<AccessAuthority, std::string> build_access(const FetchHosts& hosts) {
  std::vector<ServicePermissions> vocabulary = build_permission_vocabulary();
  auto grants = build_grant_table(vocabulary, hosts);
  if (!grants) return std::unexpected("access tables: " + grants.error());
  auto built = AccessAuthority::build(std::move(vocabulary), std::move(*grants));
  if (!built) return std::unexpected("access tables: " + built.error());
  return built;
}

const std::expected<AccessAuthority, std::string>& built_in_access() {
  static const std::expected<AccessAuthority, std::string> authority = build_access(default_fetch_hosts());
  return authority;
}

}  // namespace tuvimo::context::access
