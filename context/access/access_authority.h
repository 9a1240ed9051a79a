#pragma once
// The decision on every call of a built-in service ("plugin:<service>|<command>") by the calling
// window, and the address scopes of the HTTP fetch service and the opener.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "context/access/grant_table.h"
#include "context/access/permission_vocabulary.h"
#include "context/access/url_scopes.h"

namespace tuvimo::context::access {

// Where the calling page was loaded from: the application's own embedded content, or elsewhere.
enum class PageOrigin { Local, Remote };

// "Command " + key + " not allowed by ACL"
std::string not_allowed_by_acl(std::string_view command_key);
// "url not allowed on the configured scope: " + url
std::string fetch_url_refused(std::string_view url);
// "Not allowed to open url " + url
std::string opener_url_refused(std::string_view url);

class AccessAuthority {
 public:
  static std::expected<AccessAuthority, std::string> build(std::vector<ServicePermissions> vocabulary,
                                                           GrantTable grants);

  // Keys without "plugin:" are the application's own commands: open to its own pages, closed to
  // every other origin. The rest need a grant whose window pattern matches the label.
  std::expected<void, std::string> check(std::string_view window_label, std::string_view command_key,
                                         PageOrigin origin = PageOrigin::Local) const;

  // The HTTP fetch allow-list (the scopes of the fetch grants).
  bool fetch_url_allowed(std::string_view url) const;
  // The opener's service-wide scope.
  bool opener_url_allowed(std::string_view url) const;

  // The scopes a granted call receives: the command scopes of its matching grants, then the
  // service-wide scope of its service. Empty when the call is not granted.
  std::vector<const UrlScope*> scopes_for(std::string_view window_label, std::string_view command_key) const;

  const std::vector<ServicePermissions>& vocabulary() const { return vocabulary_; }
  const GrantTable& grants() const { return grants_; }

 private:
  AccessAuthority() = default;
  std::vector<const CommandGrant*> matching_grants(std::string_view window_label, std::string_view command_key) const;

  std::vector<ServicePermissions> vocabulary_;
  GrantTable grants_;
  std::vector<FetchScope> fetch_scopes_;
  OpenerScope opener_scope_;
};

// The authority of the built-in tables over the given fetch hosts.
std::expected<AccessAuthority, std::string> build_access(const FetchHosts& hosts);

// The authority of this program, built once from the built-in tables and the product's hosts. A
// failure is a fault of the build; the start-up turns it into its context failure.
const std::expected<AccessAuthority, std::string>& built_in_access();

}  // namespace tuvimo::context::access
