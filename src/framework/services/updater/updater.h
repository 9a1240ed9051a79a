#pragma once
// The updater service ("plugin:updater|…"): reads the update manifest, downloads the package,
// verifies it against the configured minisign key before anything runs, starts the installer and
// ends the process.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/services/updater/manifest.h"

namespace tuvimo::framework::services::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;          // minisign public key (file text or its base64)
  std::string current_version;     // of the running program
  bool allow_downgrades = false;
  std::string target = platform_target();
  std::string ca_file;             // extra trust anchors (test builds only)
  std::string download_folder;     // parent of the private download folders
  std::string executable;          // the running program, handed to the installer
  long connect_timeout_ms = 30'000;
  long manifest_timeout_ms = 60'000;
  long package_timeout_ms = 30 * 60'000;
  std::size_t max_manifest_bytes = 1u << 20;
  std::size_t max_package_bytes = 512u << 20;
  int max_redirects = 5;
};

// The settings of the configuration's "updater" entry (endpoints, pubkey, allowDowngrades).
std::expected<UpdaterSettings, std::string> read_updater_settings(const Json& entry, std::string current_version);

// An address the updater may fetch: https only.
bool is_https(std::string_view url);

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  using StartInstaller = std::function<std::expected<int, std::string>(const std::string& path,
                                                                        const std::vector<std::string>& args)>;
  Updater(UpdaterSettings settings, Runtime& runtime, std::function<void()> end_process, StartInstaller start);

  void check(Invocation& invocation, const Json& args);
  void download(Invocation& invocation, const Json& args);
  void install(Invocation& invocation, const Json& args);
  void download_and_install(Invocation& invocation, const Json& args);

 private:
  struct Pending {
    Release release;
    std::optional<std::vector<std::uint8_t>> verified;  // the package, once its signature checked out
    bool busy = false;
  };
  std::expected<std::optional<Release>, std::string> fetch_release(const Json& args);
  std::expected<std::vector<std::uint8_t>, std::string> fetch_package(const Release& release,
                                                                      const std::shared_ptr<Channel>& progress);
  std::expected<void, std::string> run_installer(const Release& release, const std::vector<std::uint8_t>& bytes);
  // Runs `work` for the update `rid` on the blocking pool, one at a time per update.
  void with_update(Invocation& invocation, const Json& args, bool download, bool install);

  UpdaterSettings settings_;
  Runtime& runtime_;
  std::function<void()> end_process_;
  StartInstaller start_installer_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Pending>> updates_;
  std::uint64_t next_rid_ = 1;
};

PluginSetup make_updater_service();

}  // namespace tuvimo::framework::services::updater
