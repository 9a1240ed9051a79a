#include "framework/services/updater/updater.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "framework/services/curl_transfer.h"
#include "framework/services/data_folder.h"
#include "framework/services/service_args.h"
#include "framework/services/updater/installer.h"
#include "framework/services/updater/minisign.h"

namespace tuvimo::framework::services::updater {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

std::string arch() {
  auto target = platform_target();
  return target.substr(target.find('-') + 1);
}

// GET with every redirect target held to https as well.
std::expected<TransferResponse, std::string> get_over_https(TransferRequest request, int max_redirects,
                                                             const std::string& what) {
  for (int redirects = 0;; ++redirects) {
    if (!is_https(request.url)) return std::unexpected(what + " address must use https: " + request.url);
    auto response = perform_transfer(request);
    if (!response) return response;
    if (!is_redirect(response->status) || response->redirect_to.empty()) return response;
    if (redirects >= max_redirects) return std::unexpected(what + ": too many redirects");
    request.url = response->redirect_to;
  }
}

std::string safe_name(std::string_view version) {
  std::string out;
  for (char c : version) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+') ? c : '_';
  return out;
}

}  // namespace

bool is_https(std::string_view url) { return lower(std::string(url.substr(0, 8))) == "https://" && url.size() > 8; }

std::expected<UpdaterSettings, std::string> read_updater_settings(const Json& entry, std::string current_version) {
  if (!entry.is_object()) return std::unexpected(std::string("the updater has no settings"));
  UpdaterSettings settings;
  settings.current_version = std::move(current_version);
  if (auto active = entry.find("active"); active != entry.end() && active->is_boolean() && !active->get<bool>()) {
    return std::unexpected(std::string("this build checks for no updates (its home server serves no update manifest)"));
  }
  auto endpoints = entry.find("endpoints");
  if (endpoints == entry.end() || !endpoints->is_array() || endpoints->empty()) {
    return std::unexpected(std::string("the updater's settings name no endpoint"));
  }
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return std::unexpected(std::string("the updater's endpoints must be addresses"));
    settings.endpoints.push_back(e.get<std::string>());
  }
  auto key = entry.find("pubkey");
  if (key == entry.end() || !key->is_string()) return std::unexpected(std::string("the updater's settings hold no public key"));
  settings.public_key = key->get<std::string>();
  if (auto downgrades = entry.find("allowDowngrades"); downgrades != entry.end() && downgrades->is_boolean()) {
    settings.allow_downgrades = downgrades->get<bool>();
  }
  return settings;
}

Updater::Updater(UpdaterSettings settings, Runtime& runtime, std::function<void()> end_process, StartInstaller start)
    : settings_(std::move(settings)), runtime_(runtime), end_process_(std::move(end_process)),
      start_installer_(std::move(start)) {}

std::expected<std::optional<Release>, std::string> Updater::fetch_release(const Json& args) {
  auto current = Version::parse(settings_.current_version);
  if (!current) return std::unexpected("the running program's " + current.error());
  TransferRequest request;
  request.headers.emplace_back("Accept", "application/json");
  if (const Json* headers = arg(args, "headers"); headers && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
    }
  } else if (headers && headers->is_array()) {
    for (const auto& pair : *headers) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  request.protocols = "https";
  request.connect_timeout_ms = settings_.connect_timeout_ms;
  request.total_timeout_ms = settings_.manifest_timeout_ms;
  if (const Json* timeout = arg(args, "timeout"); timeout && timeout->is_number() && timeout->get<double>() > 0) {
    request.total_timeout_ms = static_cast<long>(std::min(timeout->get<double>(), 600'000.0));
  }
  request.max_body_bytes = settings_.max_manifest_bytes;
  request.ca_file = settings_.ca_file;

  std::string last_error = "no update endpoint answered";
  for (std::string url : settings_.endpoints) {
    replace_all(url, "{{current_version}}", settings_.current_version);
    replace_all(url, "{{target}}", "linux");
    replace_all(url, "{{arch}}", arch());
    request.url = url;
    auto response = get_over_https(request, settings_.max_redirects, "the update endpoint");
    if (!response) {
      last_error = response.error();
      continue;
    }
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299) {
      last_error = "the update endpoint answered HTTP " + std::to_string(response->status) + " (" + url + ")";
      continue;
    }
    auto release = read_manifest(std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()),
                                 settings_.target, settings_.max_manifest_bytes);
    if (!release) {
      last_error = release.error();
      continue;
    }
    const bool wanted = settings_.allow_downgrades ? release->version != *current : release->version > *current;
    if (!wanted) return std::nullopt;
    return std::optional<Release>(std::move(*release));
  }
  return std::unexpected(last_error);
}

void Updater::check(Invocation& invocation, const Json& args) {
  auto responder = invocation.responder;
  runtime_.spawn_blocking([self = shared_from_this(), responder, args] {
    auto release = self->fetch_release(args);
    if (!release) {
      std::fprintf(stderr, "[Updater] check failed: %s\n", release.error().c_str());
      (void)responder->reject(release.error());
      return;
    }
    if (!*release) {
      std::printf("[Updater] no newer version than %s\n", self->settings_.current_version.c_str());
      std::fflush(stdout);
      (void)responder->resolve(nullptr);
      return;
    }
    const Release& r = **release;
    std::uint64_t rid = 0;
    {
      std::lock_guard lock(self->mutex_);
      // A newer check replaces what earlier ones found (and the packages they downloaded).
      std::erase_if(self->updates_, [](const auto& entry) { return !entry.second->busy; });
      rid = self->next_rid_++;
      self->updates_[rid] = std::make_shared<Pending>(Pending{r, std::nullopt, false});
    }
    std::printf("[Updater] version %s is available (running %s)\n", r.version_text.c_str(),
                self->settings_.current_version.c_str());
    std::fflush(stdout);
    (void)responder->resolve(Json{{"rid", rid},
                                  {"currentVersion", self->settings_.current_version},
                                  {"version", r.version_text},
                                  {"date", r.date ? Json(*r.date) : Json(nullptr)},
                                  {"body", r.notes.empty() ? Json(nullptr) : Json(r.notes)},
                                  {"rawJson", r.raw}});
  });
}

std::expected<std::vector<std::uint8_t>, std::string> Updater::fetch_package(const Release& release,
                                                                             const std::shared_ptr<Channel>& progress) {
  if (!is_https(release.url)) return std::unexpected("the update package address must use https: " + release.url);
  // The key and signature are read first: a package that cannot be verified is not downloaded.
  auto key = parse_public_key(settings_.public_key);
  if (!key) return std::unexpected("the updater's " + key.error());
  auto signature = parse_signature(release.signature);
  if (!signature) return std::unexpected("the update package's " + signature.error());
  // The trusted comment is covered by the signature, checked with the package below.
  auto running = Version::parse(settings_.current_version);
  if (!running) return std::unexpected("the running " + running.error());
  if (auto version = check_signed_version(signature->trusted_comment, release.version, *running, settings_.allow_downgrades);
      !version) {
    return std::unexpected("the update package's " + version.error());
  }

  TransferRequest request;
  request.url = release.url;
  request.protocols = "https";
  request.connect_timeout_ms = settings_.connect_timeout_ms;
  request.total_timeout_ms = settings_.package_timeout_ms;
  request.max_body_bytes = settings_.max_package_bytes;
  request.ca_file = settings_.ca_file;
  std::size_t unsent = 0;
  if (progress) {
    request.on_start = [progress](std::int64_t length) {
      progress->send_json({{"event", "Started"},
                           {"data", {{"contentLength", length >= 0 ? Json(length) : Json(nullptr)}}}});
    };
    request.on_chunk = [progress, &unsent](std::size_t length) {
      unsent += length;
      if (unsent >= (64u << 10)) {
        progress->send_json({{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});
        unsent = 0;
      }
    };
  }
  auto response = get_over_https(request, settings_.max_redirects, "the update package");
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("the update package download answered HTTP " + std::to_string(response->status));
  }
  if (progress) {
    if (unsent > 0) progress->send_json({{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});
    progress->send_json({{"event", "Finished"}});
  }
  if (auto verified = verify(*key, *signature, response->body); !verified) {
    std::fprintf(stderr, "[Updater] package refused: %s\n", verified.error().c_str());
    return std::unexpected("the update package failed signature verification: " + verified.error());
  }
  std::printf("[Updater] package of %zu bytes verified (key %s)\n", response->body.size(),
              key_id_hex(key->key_id).c_str());
  std::fflush(stdout);
  return std::move(response->body);
}

std::expected<void, std::string> Updater::run_installer(const Release& release, const std::vector<std::uint8_t>& bytes) {
  auto folder = make_private_folder(settings_.download_folder);
  if (!folder) return std::unexpected(folder.error());
  const std::string path = *folder + "/tuvimo-" + safe_name(release.version_text) + "-installer";
  if (auto written = write_package(path, bytes); !written) return std::unexpected(written.error());
  std::vector<std::string> args = {"--update", "--version=" + release.version_text};
  if (!settings_.executable.empty()) args.push_back("--replace=" + settings_.executable);
  auto started = start_installer_(path, args);
  if (!started) return std::unexpected(started.error());
  std::printf("[Updater] installer started (pid %d); ending the process\n", *started);
  std::fflush(stdout);
  return {};
}

void Updater::with_update(Invocation& invocation, const Json& args, bool download, bool install) {
  auto responder = invocation.responder;
  auto rid = id_arg(args, invocation.command, "rid");
  if (!rid) {
    (void)responder->reject(rid.error());
    return;
  }
  std::shared_ptr<Channel> progress;
  if (download) {
    auto channel = channel_arg(args, invocation.command, "onEvent");
    if (!channel) {
      (void)responder->reject(channel.error());
      return;
    }
    if (*channel && invocation.open_channel) progress = invocation.open_channel(**channel);
  }
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    auto it = updates_.find(*rid);
    if (it == updates_.end()) {
      (void)responder->reject("unknown update id " + std::to_string(*rid));
      return;
    }
    if (it->second->busy) {
      (void)responder->reject(std::string("this update is already being downloaded or installed"));
      return;
    }
    pending = it->second;
    pending->busy = true;
  }
  runtime_.spawn_blocking([self = shared_from_this(), pending, progress, responder, download, install] {
    auto fail = [&](const std::string& error) {
      {
        std::lock_guard lock(self->mutex_);
        pending->busy = false;
      }
      if (progress) progress->close();
      std::fprintf(stderr, "[Updater] %s\n", error.c_str());
      (void)responder->reject(error);
    };
    if (download && !pending->verified) {
      auto bytes = self->fetch_package(pending->release, progress);
      if (!bytes) return fail(bytes.error());
      pending->verified = std::move(*bytes);
    }
    if (progress) progress->close();
    if (install) {
      if (!pending->verified) return fail("the update has not been downloaded");
      if (auto started = self->run_installer(pending->release, *pending->verified); !started) {
        return fail(started.error());
      }
      (void)responder->resolve(nullptr);
      // The installer replaces this program: end it, as a quit would.
      self->runtime_.post_to_main(self->end_process_);
      return;
    }
    {
      std::lock_guard lock(self->mutex_);
      pending->busy = false;
    }
    (void)responder->resolve(nullptr);
  });
}

void Updater::download(Invocation& invocation, const Json& args) { with_update(invocation, args, true, false); }
void Updater::install(Invocation& invocation, const Json& args) { with_update(invocation, args, false, true); }
void Updater::download_and_install(Invocation& invocation, const Json& args) {
  with_update(invocation, args, true, true);
}

PluginSetup make_updater_service() {
  return [](Application& app) -> std::expected<void, std::string> {
    const auto& config = app.context().config;
    Json entry = config.plugins.value("updater", Json::object());
#ifdef TUVIMO_TEST_BUILD
    // Test switch: a loopback endpoint, which also turns on the checks of a build that has none.
    if (const char* endpoint = std::getenv("TUVIMO_TEST_UPDATER_ENDPOINT"); endpoint && *endpoint && entry.is_object()) {
      entry["endpoints"] = Json::array({endpoint});
      entry["active"] = true;
    }
#endif
    auto settings = read_updater_settings(entry, config.version);
#ifdef TUVIMO_TEST_BUILD
    // Test switches: a test key and the test server's certificate.
    if (settings) {
      if (const char* key = std::getenv("TUVIMO_TEST_UPDATER_PUBKEY"); key && *key) settings->public_key = key;
      if (const char* ca = std::getenv("TUVIMO_TEST_UPDATER_CA_FILE"); ca && *ca) settings->ca_file = ca;
    }
#endif
    std::string problem;
    if (!settings) {
      problem = settings.error();
    } else if (auto key = parse_public_key(settings->public_key); !key) {
      problem = "the updater's " + key.error();
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "[Updater] %s\n", problem.c_str());
      for (const char* key : {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                              "plugin:updater|download_and_install"}) {
        app.add_service_command(key, [problem](Invocation& invocation, const Json&) {
          (void)invocation.responder->reject(problem);
        });
      }
      return {};
    }
    if (auto folder = app_data_folder()) {
      settings->download_folder = *folder + "/updates";
    } else {
      settings->download_folder = std::filesystem::temp_directory_path().string() + "/tuvimo-updates-" +
                                  std::to_string(::getuid());
    }
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) settings->executable = executable.string();

    auto end_process = [&app] { app.exit(0); };
    auto updater = std::make_shared<Updater>(std::move(*settings), app.runtime(), end_process, start_detached);
    using Method = void (Updater::*)(Invocation&, const Json&);
    const std::pair<const char*, Method> commands[] = {
        {"plugin:updater|check", &Updater::check},
        {"plugin:updater|download", &Updater::download},
        {"plugin:updater|install", &Updater::install},
        {"plugin:updater|download_and_install", &Updater::download_and_install},
    };
    for (const auto& [key, method] : commands) {
      app.add_service_command(key, [updater, method](Invocation& invocation, const Json& args) {
        ((*updater).*method)(invocation, args);
      });
    }
    return {};
  };
}

}  // namespace tuvimo::framework::services::updater
