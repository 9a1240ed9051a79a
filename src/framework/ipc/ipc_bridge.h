#pragma once
// The invoke transport: one endpoint object per page on its Qt WebChannel. Every call is checked
// here, natively, against the calling page's real URL and window label.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/app_config.h"
#include "framework/ipc/binary_mailbox.h"
#include "framework/ipc/invocation.h"
#include "framework/ipc/message_limits.h"
#include "framework/ipc/upload_store.h"

class QWebEnginePage;

namespace tuvimo::framework {

class WebviewWindow;
class IpcBridge;
class ParcelLane;

class IpcEndpoint final : public QObject {
  Q_OBJECT
 public:
  IpcEndpoint(IpcBridge& bridge, WebviewWindow* window, QWebEnginePage* page);
  ~IpcEndpoint() override;
  const std::string& label() const { return label_; }
  QWebEnginePage* page() const { return page_; }
  // Changes with each new document of the page: what belonged to an earlier one is dropped.
  std::uint64_t generation() const { return generation_; }
  // The page's own token for its current document; every message to the page carries it, and the
  // page ignores messages for another document.
  const std::string& document() const { return document_; }
  // The mailbox owner of the current document: binary messages left unread go with the document.
  std::uint64_t parcel_owner() const { return parcel_owner_; }
  // Where the current document reads its binary messages off the shell's main thread (the lane's
  // address with its ticket); empty without a lane.
  const std::string& lane_address() const { return lane_; }
  // A message from a document not seen before: a new document has committed.
  bool take_document(const std::string& document);
  // Tells the page of our origin where its document sends byte arguments ahead of their calls:
  // its lane, and the most one upload may hold. Nothing without a lane.
  void announce_lane();
  void send_callback(const std::string& json) { Q_EMIT callback(QString::fromStdString(json)); }
  void send_reply(const std::string& json) { Q_EMIT reply(QString::fromStdString(json)); }
  // The spare window's page has loaded and waits to be handed a window; a new document of the
  // page waits again only once it says so.
  bool waiting_as_spare() const { return waiting_as_spare_; }
  void mark_waiting_as_spare() { waiting_as_spare_ = true; }
  // The spare has become the window `label`: calls are checked against that label from now on,
  // and the page hears its new label.
  void become_window(const std::string& label);

 public Q_SLOTS:
  void invoke(const QString& request);

 Q_SIGNALS:
  void reply(const QString& message);
  void callback(const QString& message);

 private:
  IpcBridge& bridge_;
  std::string label_;
  QPointer<QWebEnginePage> page_;
  std::uint64_t generation_ = 0;
  std::string document_;
  std::shared_ptr<BinaryMailbox> mailbox_;
  std::shared_ptr<UploadStore> uploads_;
  std::uint64_t parcel_owner_ = 0;
  std::string lane_prefix_;
  std::string lane_;
  bool waiting_as_spare_ = false;
  // The characters of this page's messages whose calls have not answered yet; shared with the
  // holds that give them back (a call may answer after the endpoint is gone).
  std::shared_ptr<std::atomic<std::size_t>> unanswered_chars_ = std::make_shared<std::atomic<std::size_t>>(0);

  void new_parcel_owner();
  // A hold on `chars` of the page's budget, given back when the last copy goes (the message's
  // answer sent, or the message done with); null when the budget would be passed.
  std::shared_ptr<void> hold_message(std::size_t chars);
};

// A built-in service command ("plugin:window|is_maximized"): answers through the responder.
using ServiceCommand = std::function<void(Invocation& invocation, const Json& args)>;

class IpcBridge {
 public:
  IpcBridge(const AppContext& context, Runtime& runtime);
  ~IpcBridge();

  IpcEndpoint* endpoint_for(WebviewWindow* window, QWebEnginePage* page);
  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void add_service_command(std::string key, ServiceCommand command);

  // Events.
  void emit_event(std::string_view event, const Json& payload, const std::string* only_label,
                  const std::string& source_label);
  // True when a page listens to the event of the window `label`: its own page, or any page that
  // listens with that window as the target.
  bool has_listener(std::string_view event, const std::string& label) const;
  // Where binary channel messages wait until their page reads them; the scheme handler serves them.
  const std::shared_ptr<BinaryMailbox>& mailbox() const { return mailbox_; }
  // Byte arguments sent ahead of their calls over the lane, by the same owners as the mailbox's.
  const std::shared_ptr<UploadStore>& uploads() const { return uploads_; }
  // The lane's address but a ticket; empty when the shell has no lane.
  std::string lane_prefix() const;

  int listen_native(std::string_view event, std::function<void(const std::string&, const Json&)> listener);
  void unlisten_native(int id);

  // Called by an endpoint.
  // `hold` keeps the message's share of the page's budget until its call answers.
  void handle(IpcEndpoint& endpoint, const std::string& request, std::shared_ptr<void> hold = nullptr);
  // Refuses a message that will not be parsed: a log line, and the call rejected when the head
  // of the message names it.
  void refuse(IpcEndpoint& endpoint, const std::string& head_text, const std::string& why);
  // The page's document is gone (a new one committed, or the renderer ended): its listeners go.
  void page_reset(IpcEndpoint& endpoint);
  void endpoint_gone(IpcEndpoint* endpoint);

 private:
  struct Listener {
    std::string event;
    std::string target_label;  // empty: any
    std::int64_t handler = 0;
    std::int64_t id = 0;
  };
  void dispatch(IpcEndpoint& endpoint, const std::string& key, Json args, Json* bytes, const Json* uploads,
                const std::shared_ptr<Responder>& responder);
  void handle_event_command(IpcEndpoint& endpoint, const std::string& key, const Json& args,
                            const std::shared_ptr<Responder>& responder);
  std::shared_ptr<Responder> responder_for(IpcEndpoint& endpoint, std::int64_t request_id,
                                          std::shared_ptr<void> hold = nullptr);
  std::shared_ptr<Channel> open_channel(IpcEndpoint& endpoint, std::uint32_t id);

  const AppContext& context_;
  Runtime& runtime_;
  CommandHandler handler_;
  std::unordered_map<std::string, ServiceCommand> services_;
  std::map<IpcEndpoint*, std::vector<Listener>> listeners_;
  std::int64_t next_event_id_ = 1;
  std::map<int, std::pair<std::string, std::function<void(const std::string&, const Json&)>>> native_listeners_;
  int next_native_ = 1;
  std::shared_ptr<BinaryMailbox> mailbox_ = std::make_shared<BinaryMailbox>();
  std::shared_ptr<UploadStore> uploads_ = std::make_shared<UploadStore>(kMaxHeldUploadBytes, kUploadLifetime);
  // Serves the mailbox's messages off the main thread; none where it could not start.
  std::unique_ptr<ParcelLane> lane_;
};

}  // namespace tuvimo::framework
