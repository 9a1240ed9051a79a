#pragma once
// The update manifest and version order of the updater.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tuvimo::framework::services::updater {

// A semantic version (2.0.0): pre-release identifiers order below the release; build metadata is
// kept but never ordered. A leading "v" is accepted, as release tags often carry one.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;

  static std::expected<Version, std::string> parse(std::string_view text);
  std::string to_string() const;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// The manifest's entry for this system, checked.
struct Release {
  Version version;
  std::string version_text;       // as the manifest writes it (without a leading "v")
  std::string notes;              // release notes, "" when none
  std::optional<std::string> date;  // pub_date as written
  std::string url;                // the package
  std::string signature;          // the package's minisign signature (file text or its base64)
  nlohmann::json raw;             // the manifest as read
};

// This build's platform key in manifests ("linux-x86_64").
std::string platform_target();

// Reads {version, notes?, pub_date?, platforms: {<target>: {url, signature}}} (or the flat form
// with url and signature beside version). The manifest is kept as `raw`, moved, never copied.
std::expected<Release, std::string> read_release(nlohmann::json manifest, std::string_view target);

// The same, from the manifest's text as the update host sent it, read within the outside-JSON
// limits: a manifest nested too deep or too large is refused before a tree is built.
std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view target,
                                                  std::size_t max_chars);

// The version a package's signature vouches for, read from its trusted comment (which the
// signature covers): a `version:` field, else the version in the signed file's name
// (`file:tuvimo-1.3.0.sh`, `file:tuvimo_1.3.0_amd64.deb`). Fields are separated by tabs.
std::expected<Version, std::string> signed_version(std::string_view trusted_comment);

// Refuses a package whose signed version is not the one the manifest lists, or (unless
// downgrades are allowed) is not newer than the running version: a validly signed old package
// listed as a new one is a rollback.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, const Version& listed,
                                                      const Version& running, bool allow_downgrades);

// RFC 3339 date-time ("2025-01-31T12:00:00Z", fractions and offsets allowed).
bool is_rfc3339(std::string_view text);

}  // namespace tuvimo::framework::services::updater
