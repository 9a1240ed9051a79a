// The freedesktop notification server over the session bus.

#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <optional>

#include "platform/desktop_notifications.h"

namespace tuvimo::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string stdtext(const QString& s) { return s.toUtf8().toStdString(); }

// The server's signals, heard on the thread that made the server object.
class NotificationSignals final : public QObject {
  Q_OBJECT
 public:
  DesktopNotificationEvents events;

 public Q_SLOTS:
  void activation_token(uint id, const QString& token) { tokens_[id] = stdtext(token); }
  void action_invoked(uint id, const QString& key) {
    std::string token;
    if (auto it = tokens_.find(id); it != tokens_.end()) {
      token = std::move(it->second);
      tokens_.erase(it);
    }
    if (events.action_invoked) events.action_invoked(id, stdtext(key), token);
  }
  void notification_closed(uint id, uint) {
    tokens_.erase(id);
    if (events.closed) events.closed(id);
  }

 private:
  std::map<uint, std::string> tokens_;
};

class DbusNotifications final : public DesktopNotifications {
 public:
  std::expected<std::uint32_t, std::string> notify(const DesktopNotification& n) override {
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
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      return std::unexpected(reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString());
    }
    const auto args = reply.arguments();
    return args.isEmpty() ? 0u : args.front().toUInt();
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
