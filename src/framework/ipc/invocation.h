#pragma once
// One call from a page to the shell, as the framework hands it to the application's command
// handler. Plain standard-library types only, so command code stays testable without Qt.

#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tuvimo::framework {

using Json = nlohmann::json;

// An answer already written as JSON text, sent as it stands: for answers whose key order is part of
// what they say (Json itself keeps an object's keys sorted).
inline constexpr std::uint64_t kJsonTextSubtype = 0x4A54;
inline Json json_text(std::string_view text) {
  // One block copy, without zeroing the bytes first (from char to unsigned char the iterator form
  // copies byte by byte): event payloads written as text run to a megabyte a second.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Json::binary(std::vector<std::uint8_t>(bytes, bytes + text.size()), kJsonTextSubtype);
}
// The text of a json_text value, or null for any other value.
inline const std::vector<std::uint8_t>* as_json_text(const Json& value) {
  if (!value.is_binary()) return nullptr;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kJsonTextSubtype ? &bytes : nullptr;
}

// The one-shot route back to the pending call in the calling page. A second use is refused
// with "resolver consumed". Safe to use from any thread: the framework marshals the reply to the
// main thread itself.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}

  std::expected<void, std::string> resolve(Json value) { return finish(true, std::move(value)); }
  std::expected<void, std::string> reject(std::string message) { return finish(false, Json(std::move(message))); }
  std::expected<void, std::string> reply(std::expected<Json, std::string> result) {
    return result ? resolve(std::move(*result)) : reject(std::move(result.error()));
  }
  bool consumed() const {
    std::lock_guard lock(mutex_);
    return !sink_;
  }

 private:
  std::expected<void, std::string> finish(bool ok, Json value) {
    Sink sink;
    {
      std::lock_guard lock(mutex_);
      if (!sink_) return std::unexpected(std::string("resolver consumed"));
      sink = std::move(sink_);
      sink_ = nullptr;
    }
    sink(ok, std::move(value));
    return {};
  }
  mutable std::mutex mutex_;
  Sink sink_;
};

// An ordered channel the page handed to a command ("__CHANNEL__:<id>"). Messages are numbered by
// the framework in send order; the page delivers them in that order. Thread-safe.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual std::uint32_t id() const = 0;
  virtual bool send_json(const Json& message) = 0;                   // false once the page is gone
  virtual bool send_bytes(std::span<const std::uint8_t> message) = 0;  // false once the page is gone
  virtual void close() = 0;                                            // sends the end mark
  // Short texts the page sends back on the channel where it can (over its document's lane),
  // heard on the lane's thread, not the main one; a later handler replaces the earlier. The page
  // may have no lane: whatever it must be sure of arriving it still sends by a command.
  virtual void on_reply(std::function<void(std::string_view text)> handler) { (void)handler; }
};

// Where command work runs. The framework provides it; tests provide an inline one.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual void spawn(std::function<void()> task) = 0;           // the task pool
  virtual void spawn_blocking(std::function<void()> work) = 0;  // the pool for blocking work
  virtual void post_to_main(std::function<void()> work) = 0;    // the main (event loop) thread
};

struct Invocation {
  std::string command;
  std::variant<Json, std::vector<std::uint8_t>> body;  // JSON arguments or a raw byte payload
  std::string window_label;                            // the calling window
  std::shared_ptr<Responder> responder;
  // Resolves a channel argument's id to the live channel of the calling page (null if unknown).
  std::function<std::shared_ptr<Channel>(std::uint32_t id)> open_channel;
  // Arguments the page sent as bytes (base64 in the message, decoded by the transport), by key.
  // Reading one takes it out, so large payloads are never copied.
  mutable std::map<std::string, std::vector<std::uint8_t>, std::less<>> byte_args{};
};

// The application's command handler: true when the name is known and the invocation consumed;
// false leaves it untouched and the framework answers "Command <name> not found".
using CommandHandler = std::function<bool(Invocation& invocation, Runtime& runtime)>;

}  // namespace tuvimo::framework
