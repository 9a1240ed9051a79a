// The freedesktop notification server over the session bus.

#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusMessage>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/desktop_notifications.h"
#include "platform/linux/notification_signal_queue.h"

namespace tuvimo::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr std::size_t kRecordedLimit = 1024;

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string stdtext(const QString& s) { return s.toUtf8().toStdString(); }

// The server's signals, heard on the thread that made the server object.
class NotificationSignals final : public QObject {
  Q_OBJECT
 public:
  DesktopNotificationEvents events;
  std::mutex mutex;
  NotificationSignalQueue queue;  // signals that came before their id was recorded
  std::set<uint> recorded;        // the ids notify answered, until closed

  // Hands on the signals for `id` that waited for its Notify to be recorded.
  void deliver_ready(uint id) { deliver(id, std::nullopt); }

 public Q_SLOTS:
  void activation_token(uint id, const QString& token) {
    deliver(id, NotificationSignal{NotificationSignal::Kind::token, id, stdtext(token)});
  }
  void action_invoked(uint id, const QString& key) {
    deliver(id, NotificationSignal{NotificationSignal::Kind::action, id, stdtext(key)});
  }
  void notification_closed(uint id, uint) { deliver(id, NotificationSignal{NotificationSignal::Kind::closed, id, {}}); }

 private:
  void deliver(uint id, std::optional<NotificationSignal> signal) {
    std::vector<NotificationSignal> batch;
    {
      std::lock_guard lock(mutex);
      if (!recorded.contains(id)) {
        if (!signal || queue.wait(*signal)) return;
        // Not one of ours, or one from before we listened: reported as it is, the listener keeps
        // to its own ids.
        batch.push_back(std::move(*signal));
      } else {
        batch = queue.take(id, std::move(signal));
      }
    }
    for (auto& s : batch) handle(std::move(s));
  }

  void handle(NotificationSignal signal) {
    switch (signal.kind) {
      case NotificationSignal::Kind::token:
        tokens_[signal.id] = std::move(signal.text);
        return;
      case NotificationSignal::Kind::action: {
        std::string token;
        if (auto it = tokens_.find(signal.id); it != tokens_.end()) {
          token = std::move(it->second);
          tokens_.erase(it);
        }
        if (events.action_invoked) events.action_invoked(signal.id, signal.text, token);
        return;
      }
      case NotificationSignal::Kind::closed: {
        tokens_.erase(signal.id);
        {
          std::lock_guard lock(mutex);
          recorded.erase(signal.id);
        }
        if (events.closed) events.closed(signal.id);
        return;
      }
      case NotificationSignal::Kind::reply:
        return;  // no reply box is offered here
    }
  }

  std::map<uint, std::string> tokens_;
};

class DbusNotifications final : public DesktopNotifications {
 public:
  std::expected<std::uint32_t, std::string> notify(const DesktopNotification& n,
                                                   const std::function<void(std::uint32_t)>& recorded) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::unexpected(std::string("no session bus: ") + bus.lastError().message().toStdString());
    if (!n.actions.empty()) listen(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!n.desktop_entry.empty()) hints.insert(QStringLiteral("desktop-entry"), text(n.desktop_entry));
    const std::string body = reads_body_markup(bus) ? escape_body_markup(n.body) : n.body;
    QStringList actions;
    for (const auto& [key, label] : n.actions) actions << text(key) << text(label);
    call << text(n.app_name) << uint(0) << text(n.icon) << text(n.title) << text(body) << actions << hints << int(-1);
    {
      std::lock_guard lock(signals_.mutex);
      signals_.queue.begin_show();
    }
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      std::lock_guard lock(signals_.mutex);
      signals_.queue.end_show(std::nullopt);
      return std::unexpected(reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString());
    }
    const auto args = reply.arguments();
    const uint id = args.isEmpty() ? 0u : args.front().toUInt();
    if (recorded) recorded(id);
    std::lock_guard lock(signals_.mutex);
    signals_.recorded.insert(id);
    // A server that never reports its notifications closed must not grow this without end.
    if (signals_.recorded.size() > kRecordedLimit) signals_.recorded.erase(signals_.recorded.begin());
    if (signals_.queue.end_show(id)) {
      // A click that came before the id was recorded: handed on from the signals' own thread.
      QMetaObject::invokeMethod(&signals_, [receiver = &signals_, id] { receiver->deliver_ready(id); },
                                Qt::QueuedConnection);
    }
    return id;
  }

  void set_events(DesktopNotificationEvents events) override { signals_.events = std::move(events); }

 private:
  // Asked once per process; a server that does not answer is taken to read markup, which only
  // costs a plain server the sight of an entity.
  bool reads_body_markup(QDBusConnection& bus) {
    std::lock_guard lock(mutex_);
    if (body_markup_) return *body_markup_;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid()) return true;
    body_markup_ = reply.value().contains(QStringLiteral("body-markup"));
    return *body_markup_;
  }

  // Subscribed before the first notification with actions goes out, so no click comes too early.
  void listen(QDBusConnection& bus) {
    std::lock_guard lock(mutex_);
    if (listening_) return;
    listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), &signals_,
                             SLOT(activation_token(uint, QString))) &&
                 bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &signals_,
                             SLOT(action_invoked(uint, QString))) &&
                 bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &signals_,
                             SLOT(notification_closed(uint, uint)));
  }

  std::mutex mutex_;
  std::optional<bool> body_markup_;
  bool listening_ = false;
  NotificationSignals signals_;
};

}  // namespace

std::unique_ptr<DesktopNotifications> make_system_desktop_notifications() { return std::make_unique<DbusNotifications>(); }

}  // namespace tuvimo::platform

#include "desktop_notifications_linux.moc"
