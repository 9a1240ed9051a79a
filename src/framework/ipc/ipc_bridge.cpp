#include "framework/ipc/ipc_bridge.h"

#include <QByteArray>
#include <QWebEnginePage>

#include <array>
#include <atomic>
#include <cstdio>

#include "framework/webview/page_scripts.h"
#include "framework/webview/webview_window.h"

namespace tuvimo::framework {
namespace {

bool own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAssetScheme) && url.host() == QLatin1String(kAssetHost);
}

std::string acl_refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Standard base64 with padding, as the page's encoder writes it; false on anything else.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  static constexpr auto kTable = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(text.size() / 4 * 3 - padding);
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::int8_t d = kTable[static_cast<unsigned char>(c)];
      if (d < 0) {
        if (c != '=' || i + 4 != text.size() || k < 4 - padding) return false;
        d = 0;
      }
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v >> 16);
    if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v >> 8 & 0xFF);
    if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v & 0xFF);
  }
  return true;
}

// Sends into one page's callback; dead once the page is gone or has loaded another document.
class PageChannel final : public Channel {
 public:
  PageChannel(IpcEndpoint& endpoint, std::uint32_t id, Runtime& runtime)
      : endpoint_(&endpoint), generation_(endpoint.generation()), id_(id), runtime_(runtime) {}
  std::uint32_t id() const override { return id_; }

  bool send_json(const Json& message) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    Json envelope = {{"id", id_}, {"payload", {{"index", next_index_++}, {"message", message}}}};
    return post(envelope.dump());
  }
  bool send_bytes(std::span<const std::uint8_t> message) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    QByteArray raw(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
    Json envelope = {{"id", id_}, {"index", next_index_++}, {"binary", raw.toBase64().toStdString()}};
    return post(envelope.dump());
  }
  void close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    Json envelope = {{"id", id_}, {"payload", {{"index", next_index_++}, {"end", true}}}};
    post(envelope.dump());
    closed_ = true;
  }

 private:
  bool post(std::string text) {
    if (!alive_.load()) return false;
    auto alive = alive_flag_;
    runtime_.post_to_main([endpoint = endpoint_, generation = generation_, alive, text = std::move(text)] {
      if (!endpoint || endpoint->generation() != generation) {
        alive->store(false);
        return;
      }
      endpoint->send_callback(text);
    });
    return alive->load();
  }

  QPointer<IpcEndpoint> endpoint_;
  std::uint64_t generation_;
  std::uint32_t id_;
  Runtime& runtime_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
  bool closed_ = false;
  std::shared_ptr<std::atomic<bool>> alive_flag_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool>& alive_ = *alive_flag_;
};

}  // namespace

IpcEndpoint::IpcEndpoint(IpcBridge& bridge, WebviewWindow* window, QWebEnginePage* page)
    : QObject(page), bridge_(bridge), label_(window->label()), page_(page) {
  connect(page, &QWebEnginePage::loadStarted, this, [this] {
    ++generation_;
    bridge_.page_reset(*this);
  });
  connect(this, &QObject::destroyed, [&bridge = bridge_, self = this] { bridge.endpoint_gone(self); });
}

void IpcEndpoint::invoke(const QString& request) { bridge_.handle(*this, request.toStdString()); }

IpcBridge::IpcBridge(const AppContext& context, Runtime& runtime) : context_(context), runtime_(runtime) {}
IpcBridge::~IpcBridge() = default;

QObject* IpcBridge::endpoint_for(WebviewWindow* window, QWebEnginePage* page) {
  auto* endpoint = new IpcEndpoint(*this, window, page);
  listeners_[endpoint];
  return endpoint;
}

void IpcBridge::add_service_command(std::string key, ServiceCommand command) {
  services_[std::move(key)] = std::move(command);
}

void IpcBridge::handle(IpcEndpoint& endpoint, const std::string& request) {
  Json message = Json::parse(request, nullptr, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer() ||
      !message.contains("cmd") || !message["cmd"].is_string()) {
    std::fprintf(stderr, "[Shell] malformed invoke message ignored\n");
    return;
  }
  const auto request_id = message["id"].get<std::int64_t>();
  const std::string key = message["cmd"].get<std::string>();
  QPointer<IpcEndpoint> target(&endpoint);
  const std::uint64_t generation = endpoint.generation();
  auto responder = std::make_shared<Responder>([this, target, generation, request_id](bool ok, Json value) {
    Json reply = {{"id", request_id}, {"ok", ok}, {"payload", std::move(value)}};
    runtime_.post_to_main([target, generation, text = reply.dump()] {
      if (target && target->generation() == generation) target->send_reply(text);
    });
  });

  // The caller's origin decides before anything runs: a page of any other origin gets nothing.
  if (!endpoint.page() || !own_origin(endpoint.page()->url())) {
    (void)responder->reject(acl_refusal(key));
    return;
  }

  Json args = message.contains("args") ? message["args"] : Json::object();
  if (key.starts_with("plugin:")) {
    if (auto allowed = context_.access ? context_.access->check(endpoint.label(), key)
                                       : std::expected<void, std::string>(std::unexpected(acl_refusal(key)));
        !allowed) {
      (void)responder->reject(allowed.error());
      return;
    }
    if (key.starts_with("plugin:event|")) {
      handle_event_command(endpoint, key, args, responder);
      return;
    }
    auto service = services_.find(key);
    if (service == services_.end()) {
      (void)responder->reject(key + " is not supported by this shell");
      return;
    }
    Invocation invocation{key, args, endpoint.label(), responder,
                          [this, target](std::uint32_t id) -> std::shared_ptr<Channel> {
                            return target ? open_channel(*target, id) : nullptr;
                          }};
    service->second(invocation, args);
    return;
  }

  Invocation invocation{key, std::move(args), endpoint.label(), responder,
                        [this, target](std::uint32_t id) -> std::shared_ptr<Channel> {
                          return target ? open_channel(*target, id) : nullptr;
                        }};
  // Byte arguments travel beside the JSON arguments as base64 texts, decoded here once.
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_object()) {
    for (auto it = bytes->begin(); it != bytes->end(); ++it) {
      std::vector<std::uint8_t> decoded;
      if (!it->is_string() || !decode_base64(it->get_ref<const std::string&>(), decoded)) {
        (void)responder->reject("invalid args `" + it.key() + "` for command `" + key + "`: invalid byte argument");
        return;
      }
      it->get_ref<std::string&>().clear();
      it->get_ref<std::string&>().shrink_to_fit();
      invocation.byte_args.emplace(it.key(), std::move(decoded));
    }
  }
  if (!handler_ || !handler_(invocation, runtime_)) {
    (void)responder->reject("Command " + key + " not found");
  }
}

std::shared_ptr<Channel> IpcBridge::open_channel(IpcEndpoint& endpoint, std::uint32_t id) {
  return std::make_shared<PageChannel>(endpoint, id, runtime_);
}

void IpcBridge::handle_event_command(IpcEndpoint& endpoint, const std::string& key, const Json& args,
                                     const std::shared_ptr<Responder>& responder) {
  auto text = [&](const char* name) -> std::string {
    auto it = args.find(name);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string event = text("event");
  if (event.empty()) {
    (void)responder->reject("invalid args `event` for command `" + key.substr(13) + "`: missing or not a string");
    return;
  }
  auto target_label = [&](const Json& target) -> std::string {
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object() && target.value("kind", "") != "Any") return target.value("label", "");
    return {};
  };
  if (key == "plugin:event|listen") {
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_integer()) {
      (void)responder->reject("invalid args `handler` for command `listen`: missing or not a number");
      return;
    }
    Listener listener{event, target_label(args.value("target", Json())), handler->get<std::int64_t>(),
                      next_event_id_++};
    listeners_[&endpoint].push_back(listener);
    (void)responder->resolve(listener.id);
  } else if (key == "plugin:event|unlisten") {
    const auto id = args.value("eventId", std::int64_t{-1});
    auto& list = listeners_[&endpoint];
    std::erase_if(list, [&](const Listener& l) { return l.id == id && l.event == event; });
    (void)responder->resolve(nullptr);
  } else if (key == "plugin:event|emit") {
    emit_event(event, args.value("payload", Json()), nullptr, endpoint.label());
    (void)responder->resolve(nullptr);
  } else if (key == "plugin:event|emit_to") {
    const std::string label = target_label(args.value("target", Json()));
    emit_event(event, args.value("payload", Json()), label.empty() ? nullptr : &label, endpoint.label());
    (void)responder->resolve(nullptr);
  } else {
    (void)responder->reject(key + " is not supported by this shell");
  }
}

void IpcBridge::emit_event(std::string_view event, const Json& payload, const std::string* only_label,
                           const std::string& source_label) {
  for (auto& [endpoint, list] : listeners_) {
    for (const auto& l : list) {
      if (l.event != event) continue;
      // An event for one window reaches its own page's listeners and every listener that names
      // that window as its target (a page watching another window).
      if (only_label && l.target_label != *only_label &&
          !(l.target_label.empty() && endpoint->label() == *only_label)) {
        continue;
      }
      Json message = {{"id", l.handler}, {"payload", {{"event", event}, {"id", l.id}, {"payload", payload}}}};
      endpoint->send_callback(message.dump());
    }
  }
  if (source_label.empty()) return;  // emitted natively: native listeners are not called back
  auto natives = native_listeners_;
  for (auto& [id, entry] : natives) {
    if (entry.first == event) entry.second(source_label, payload);
  }
}

bool IpcBridge::has_listener(std::string_view event, const std::string& label) const {
  for (const auto& [endpoint, list] : listeners_) {
    for (const auto& l : list) {
      if (l.event == event && (l.target_label == label || (l.target_label.empty() && endpoint->label() == label))) {
        return true;
      }
    }
  }
  return false;
}

int IpcBridge::listen_native(std::string_view event, std::function<void(const std::string&, const Json&)> listener) {
  const int id = next_native_++;
  native_listeners_[id] = {std::string(event), std::move(listener)};
  return id;
}

void IpcBridge::unlisten_native(int id) { native_listeners_.erase(id); }

void IpcBridge::page_reset(IpcEndpoint& endpoint) { listeners_[&endpoint].clear(); }

void IpcBridge::endpoint_gone(IpcEndpoint* endpoint) { listeners_.erase(endpoint); }

}  // namespace tuvimo::framework
