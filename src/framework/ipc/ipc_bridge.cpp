#include "framework/ipc/ipc_bridge.h"

#include <QByteArray>

#include <QWebEnginePage>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>

#include "framework/ipc/args.h"
#include "framework/ipc/byte_args.h"
#include "framework/ipc/parcel_lane.h"
#include "framework/json/outside_json.h"

#include "framework/webview/page_scripts.h"
#include "framework/webview/webview_window.h"
#include "framework/windows/spare_window.h"

namespace tuvimo::framework {
namespace {

bool own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAssetScheme) && url.host() == QLatin1String(kAssetHost);
}

std::string acl_refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// The size limit; test builds may lower it (TUVIMO_TEST_MAX_MESSAGE_CHARS) so a test need not
// build a message of that size.
std::size_t max_message_chars() {
#ifdef TUVIMO_TEST_BUILD
  static const std::size_t limit = [] {
    const char* text = std::getenv("TUVIMO_TEST_MAX_MESSAGE_CHARS");
    const unsigned long long value = text ? std::strtoull(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<std::size_t>(value) : kMaxMessageChars;
  }();
  return limit;
#else
  return kMaxMessageChars;
#endif
}

// What the unanswered calls of one page may hold in all: two of the largest messages.
std::size_t max_unanswered_chars() { return 2 * max_message_chars(); }

void log_refusal(const std::string& label, const std::string& what) {
  std::fprintf(stderr, "[Shell] a message of window `%s` was refused: %s\n", label.c_str(), what.c_str());
}

// Sends into one page's callback; dead once the page is gone or has loaded another document.
// Binary messages wait in the mailbox; the page hears of each by a notice with its token and reads
// the bytes, as they are, never as text: over its document's lane where the shell has one (off the
// main thread), else from the shell's scheme.
constexpr std::size_t kInlineBinaryLimit = 16 * 1024;

class PageChannel final : public Channel {
 public:
  PageChannel(IpcEndpoint& endpoint, std::uint32_t id, Runtime& runtime, std::shared_ptr<BinaryMailbox> mailbox)
      : endpoint_(&endpoint), generation_(endpoint.generation()), document_(endpoint.document()),
        owner_(endpoint.parcel_owner()), lane_(endpoint.lane_address()), id_(id), runtime_(runtime),
        mailbox_(std::move(mailbox)) {}
  ~PageChannel() override {
    if (reply_key_) mailbox_->drop_reply_handler(reply_key_);
  }
  std::uint32_t id() const override { return id_; }

  bool send_json(const Json& message) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    Json envelope = {{"id", id_}, {"doc", document_}, {"payload", {{"index", next_index_++}, {"message", message}}}};
    return post(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  bool send_bytes(std::span<const std::uint8_t> message) override {
    std::lock_guard lock(mutex_);
    if (closed_ || !alive_.load()) return false;
    if (message.size() <= kInlineBinaryLimit) {
      // Small messages ride inside the notice: one read of the scheme would cost more than the text.
      QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(message.data()),
                                               static_cast<qsizetype>(message.size()));
      Json envelope = {{"id", id_}, {"doc", document_}, {"index", next_index_++}, {"binary", raw.toBase64().toStdString()}};
      return post(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    auto token = mailbox_->put(owner_, document_, message);
    if (!token) return false;
    Json envelope = {{"id", id_}, {"doc", document_}, {"index", next_index_++}, {"blob", *token}};
    if (!lane_.empty()) envelope["lane"] = lane_;
    return post(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  void close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    Json envelope = {{"id", id_}, {"doc", document_}, {"payload", {{"index", next_index_++}, {"end", true}}}};
    post(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
    closed_ = true;
  }
  void on_reply(std::function<void(std::string_view)> handler) override {
    std::lock_guard lock(mutex_);
    if (reply_key_) mailbox_->drop_reply_handler(reply_key_);
    reply_key_ = mailbox_->set_reply_handler(owner_, id_, std::move(handler));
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
  std::string document_;
  std::uint64_t owner_;
  std::string lane_;
  std::uint32_t id_;
  Runtime& runtime_;
  std::shared_ptr<BinaryMailbox> mailbox_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
  bool closed_ = false;
  std::uint64_t reply_key_ = 0;
  std::shared_ptr<std::atomic<bool>> alive_flag_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool>& alive_ = *alive_flag_;
};

}  // namespace

IpcEndpoint::IpcEndpoint(IpcBridge& bridge, WebviewWindow* window, QWebEnginePage* page)
    : QObject(page), bridge_(bridge), label_(window->label()), page_(page), mailbox_(bridge.mailbox()),
      uploads_(bridge.uploads()), lane_prefix_(bridge.lane_prefix()) {
  // A load that starts may still be refused (an outside address): the page's state stays until
  // a new document speaks. A renderer that ended took its document with it.
  new_parcel_owner();
  connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
    ++generation_;
    document_.clear();
    waiting_as_spare_ = false;
    new_parcel_owner();
    bridge_.page_reset(*this);
  });
  connect(this, &QObject::destroyed, [&bridge = bridge_, self = this] { bridge.endpoint_gone(self); });
}

bool IpcEndpoint::take_document(const std::string& document) {
  if (document.empty() || document == document_) return false;
  document_ = document;
  ++generation_;
  waiting_as_spare_ = false;
  new_parcel_owner();
  bridge_.page_reset(*this);
  return true;
}

void IpcEndpoint::become_window(const std::string& label) {
  label_ = label;
  waiting_as_spare_ = false;
  send_callback(Json{{"doc", document_}, {"window", label}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void IpcEndpoint::announce_lane() {
  if (lane_.empty() || !page_ || !own_origin(page_->url())) return;
  send_callback(Json{{"doc", document_}, {"lane", lane_}, {"upload_max", kMaxUploadBytes}}.dump(
      -1, ' ', false, Json::error_handler_t::replace));
}

IpcEndpoint::~IpcEndpoint() {
  mailbox_->close_owner(parcel_owner_);
  uploads_->drop_owner(parcel_owner_);
}

void IpcEndpoint::new_parcel_owner() {
  if (parcel_owner_ != 0) {
    mailbox_->close_owner(parcel_owner_);
    uploads_->drop_owner(parcel_owner_);
  }
  parcel_owner_ = mailbox_->open_owner();
  // One lane for the document, not one per channel: the engine takes 2 to 60 ms to open a
  // WebSocket, more than a short channel's whole life.
  lane_.clear();
  if (!lane_prefix_.empty()) {
    if (auto ticket = mailbox_->open_lane(parcel_owner_)) lane_ = lane_prefix_ + *ticket;
  }
}

std::shared_ptr<void> IpcEndpoint::hold_message(std::size_t chars) {
  auto unanswered = unanswered_chars_;
  std::size_t now = unanswered->load();
  do {
    if (now + chars > max_unanswered_chars()) return nullptr;
  } while (!unanswered->compare_exchange_weak(now, now + chars));
  // Points at the counter (so that it tests true) and gives the share back when it goes.
  return std::shared_ptr<void>(unanswered.get(), [unanswered, chars](void*) { *unanswered -= chars; });
}

void IpcEndpoint::invoke(const QString& request) {
  // Nothing a page sends may end the process: every fault becomes a refusal of that message.
  try {
    if (const std::size_t limit = max_message_chars(); static_cast<std::size_t>(request.size()) > limit) {
      bridge_.refuse(*this, request.left(512).toStdString(), "larger than " + std::to_string(limit) + " characters");
      return;
    }
    auto hold = hold_message(static_cast<std::size_t>(request.size()));
    if (!hold) {
      bridge_.refuse(*this, request.left(512).toStdString(),
                     "the page's unanswered calls would hold more than " + std::to_string(max_unanswered_chars()) +
                         " characters");
      return;
    }
    bridge_.handle(*this, request.toStdString(), std::move(hold));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Shell] a call of window `%s` failed: %s\n", label_.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "[Shell] a call of window `%s` failed\n", label_.c_str());
  }
}

IpcBridge::IpcBridge(const AppContext& context, Runtime& runtime) : context_(context), runtime_(runtime) {
#ifdef TUVIMO_TEST_BUILD
  // Test builds can do without the lane, so the scheme's way stays tested.
  if (const char* off = std::getenv("TUVIMO_TEST_NO_LANE"); off && *off == '1') return;
#endif
  lane_ = ParcelLane::start(mailbox_, uploads_, std::string(kAssetScheme) + "://" + kAssetHost);
}

std::string IpcBridge::lane_prefix() const { return lane_ ? lane_->address("") : std::string(); }
IpcBridge::~IpcBridge() = default;

IpcEndpoint* IpcBridge::endpoint_for(WebviewWindow* window, QWebEnginePage* page) {
  auto* endpoint = new IpcEndpoint(*this, window, page);
  listeners_[endpoint];
  return endpoint;
}

void IpcBridge::add_service_command(std::string key, ServiceCommand command) {
  services_[std::move(key)] = std::move(command);
}

std::shared_ptr<Responder> IpcBridge::responder_for(IpcEndpoint& endpoint, std::int64_t request_id,
                                                    std::shared_ptr<void> hold) {
  QPointer<IpcEndpoint> target(&endpoint);
  const std::uint64_t generation = endpoint.generation();
  const std::string document = endpoint.document();
  return std::make_shared<Responder>([this, target, generation, document, request_id, hold = std::move(hold)](bool ok,
                                                                                                               Json value) {
    // The envelope's keys in Json's own (sorted) order, the payload spliced in as text.
    std::string text = "{\"doc\":" + Json(document).dump(-1, ' ', false, Json::error_handler_t::replace) +
                       ",\"id\":" + std::to_string(request_id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"payload\":";
    if (const auto* raw = as_json_text(value)) {
      text.append(raw->begin(), raw->end());
    } else {
      text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text += '}';
    runtime_.post_to_main([target, generation, text = std::move(text)] {
      if (target && target->generation() == generation) target->send_reply(text);
    });
  });
}

void IpcBridge::refuse(IpcEndpoint& endpoint, const std::string& head_text, const std::string& why) {
  const std::optional<std::string> mended = mend_lone_surrogates(head_text);
  const MessageHead head = read_message_head(mended ? *mended : head_text, kMaxMessageDepth);
  log_refusal(endpoint.label(), (head.cmd.empty() ? std::string() : "`" + head.cmd + "` ") + why);
  if (head.id) (void)responder_for(endpoint, *head.id)->reject("the message was refused: " + why);
}

void IpcBridge::handle(IpcEndpoint& endpoint, const std::string& request, std::shared_ptr<void> hold) {
  // The size was checked on the page's text (invoke); every message with a readable `id` is
  // answered, a refusal included.
  auto read = read_outside_json(request, {.max_chars = std::numeric_limits<std::size_t>::max()});
  if (!read) {
    refuse(endpoint, request, read.error());
    return;
  }
  if (!read->is_object()) {
    refuse(endpoint, request, "not a JSON object");
    return;
  }
  Json& message = *read;
  if (auto doc = message.find("doc"); doc != message.end() && doc->is_string()) {
    endpoint.take_document(doc->get<std::string>());
  }
  if (message.contains("hello")) {  // a new document announcing itself
    endpoint.announce_lane();
    return;
  }
  // The page of the spare window, loaded and waiting to become a window; from any other page
  // it means nothing.
  if (message.contains("spare_ready")) {
    if (endpoint.label() == kSpareWindowLabel && !endpoint.document().empty()) endpoint.mark_waiting_as_spare();
    return;
  }
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_integer()) {
    log_refusal(endpoint.label(), "no numeric `id`");
    return;
  }
  if (cmd == message.end() || !cmd->is_string()) {
    refuse(endpoint, request, "no text `cmd`");
    return;
  }
  auto responder = responder_for(endpoint, id->get<std::int64_t>(), std::move(hold));
  const std::string key = cmd->get<std::string>();

  // The caller's origin decides before anything runs: a page of any other origin gets nothing.
  if (!endpoint.page() || !own_origin(endpoint.page()->url())) {
    (void)responder->reject(acl_refusal(key));
    return;
  }
  auto args = message.find("args");
  auto bytes = message.find("bytes");
  auto uploads = message.find("uploads");
  try {
    dispatch(endpoint, key, args == message.end() ? Json::object() : std::move(*args),
             bytes == message.end() ? nullptr : &*bytes, uploads == message.end() ? nullptr : &*uploads, responder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Shell] command `%s` failed: %s\n", key.c_str(), e.what());
    if (!responder->consumed()) (void)responder->reject("command " + key + " failed: " + e.what());
  }
}

void IpcBridge::dispatch(IpcEndpoint& endpoint, const std::string& key, Json args, Json* bytes, const Json* uploads,
                         const std::shared_ptr<Responder>& responder) {
  QPointer<IpcEndpoint> target(&endpoint);
  auto channels = [this, target](std::uint32_t id) -> std::shared_ptr<Channel> {
    return target ? open_channel(*target, id) : nullptr;
  };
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
    Invocation invocation{key, args, endpoint.label(), responder, channels};
    service->second(invocation, args);
    return;
  }

  Invocation invocation{key, std::move(args), endpoint.label(), responder, channels};
  auto byte_args = read_byte_args(key, bytes, uploads, *uploads_, endpoint.parcel_owner());
  if (!byte_args) {
    (void)responder->reject(std::move(byte_args.error()));
    return;
  }
  invocation.byte_args = std::move(*byte_args);
  if (!handler_ || !handler_(invocation, runtime_)) {
    (void)responder->reject("Command " + key + " not found");
  }
}

std::shared_ptr<Channel> IpcBridge::open_channel(IpcEndpoint& endpoint, std::uint32_t id) {
  return std::make_shared<PageChannel>(endpoint, id, runtime_, mailbox_);
}

void IpcBridge::handle_event_command(IpcEndpoint& endpoint, const std::string& key, const Json& args,
                                     const std::shared_ptr<Responder>& responder) {
  const ArgReader reader(key, args);
  auto fail = [&](std::string message) { (void)responder->reject(std::move(message)); };
  auto event = reader.string("event");
  if (!event) return fail(event.error());
  if (event->empty()) return fail(reader.invalid_args("event", "an event name cannot be empty"));
  // A target is a window's label, or {kind: "Any"} / {kind: "WebviewWindow", label}; empty: any.
  auto read_target = [](const Json& target) -> Read<std::string> {
    if (target.is_string()) return target.get<std::string>();
    TUVIMO_READ(object, record_object(target, "EventTarget"));
    FieldReader fields(*object);
    TUVIMO_READ(kind, fields.required("kind", read_string));
    if (kind == "Any") return std::string();
    TUVIMO_READ(label, fields.optional("label", read_string));
    return label.value_or(std::string());
  };
  auto payload = [&] {
    const Json* value = args.is_object() && args.contains("payload") ? &args["payload"] : nullptr;
    return value ? *value : Json();
  };
  if (key == "plugin:event|listen") {
    auto handler = reader.i64("handler");
    if (!handler) return fail(handler.error());
    auto target = reader.optional("target", read_target);
    if (!target) return fail(target.error());
    auto& list = listeners_[&endpoint];
    if (event->size() > kMaxEventNameChars) {
      return fail(reader.invalid_args("event", "an event name is at most " + std::to_string(kMaxEventNameChars) +
                                                   " characters"));
    }
    const auto same_event = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const Listener& l) { return l.event == *event; }));
    if (same_event >= kMaxListenersPerEvent || list.size() >= kMaxListenersPerPage) {
      return fail("too many listeners in this page: at most " + std::to_string(kMaxListenersPerEvent) + " for `" +
                  *event + "` and " + std::to_string(kMaxListenersPerPage) + " in all");
    }
    Listener listener{*event, target->value_or(std::string()), *handler, next_event_id_++};
    list.push_back(listener);
    (void)responder->resolve(listener.id);
  } else if (key == "plugin:event|unlisten") {
    auto id = reader.i64("eventId");
    if (!id) return fail(id.error());
    auto& list = listeners_[&endpoint];
    std::erase_if(list, [&](const Listener& l) { return l.id == *id && l.event == *event; });
    (void)responder->resolve(nullptr);
  } else if (key == "plugin:event|emit") {
    emit_event(*event, payload(), nullptr, endpoint.label());
    (void)responder->resolve(nullptr);
  } else if (key == "plugin:event|emit_to") {
    auto target = reader.required("target", read_target);
    if (!target) return fail(target.error());
    emit_event(*event, payload(), target->empty() ? nullptr : &*target, endpoint.label());
    (void)responder->resolve(nullptr);
  } else {
    fail(key + " is not supported by this shell");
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
      if (const auto* raw = as_json_text(payload)) {
        // A payload already written as text is spliced in, keys in Json's own (sorted) order.
        std::string text = "{\"doc\":" + Json(endpoint->document()).dump(-1, ' ', false, Json::error_handler_t::replace) +
                           ",\"id\":" + Json(l.handler).dump() + ",\"payload\":{\"event\":" +
                           Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) +
                           ",\"id\":" + Json(l.id).dump() + ",\"payload\":";
        text.reserve(text.size() + raw->size() + 2);  // the closing braces would grow it a second time
        text.append(reinterpret_cast<const char*>(raw->data()), raw->size());  // one block copy
        text += "}}";
        endpoint->send_callback(text);
        continue;
      }
      Json message = {{"id", l.handler},
                      {"doc", endpoint->document()},
                      {"payload", {{"event", event}, {"id", l.id}, {"payload", payload}}}};
      endpoint->send_callback(message.dump(-1, ' ', false, Json::error_handler_t::replace));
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
