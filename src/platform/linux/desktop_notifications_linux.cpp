// The freedesktop notification server over the session bus.

#include <QDBusConnection>
#include <QDBusReply>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <optional>

#include "platform/desktop_notifications.h"

namespace tuvimo::platform {
namespace {

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class DbusNotifications final : public DesktopNotifications {
 public:
  std::expected<std::uint32_t, std::string> notify(const DesktopNotification& n) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::unexpected(std::string("no session bus: ") + bus.lastError().message().toStdString());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("Notify"));
    QVariantMap hints;
    if (!n.desktop_entry.empty()) hints.insert(QStringLiteral("desktop-entry"), text(n.desktop_entry));
    const std::string body = reads_body_markup(bus) ? escape_body_markup(n.body) : n.body;
    call << text(n.app_name) << uint(0) << text(n.icon) << text(n.title) << text(body) << QStringList() << hints
         << int(-1);
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      return std::unexpected(reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString());
    }
    const auto args = reply.arguments();
    return args.isEmpty() ? 0u : args.front().toUInt();
  }

 private:
  // Asked once per process; a server that does not answer is taken to read markup, which only
  // costs a plain server the sight of an entity.
  bool reads_body_markup(QDBusConnection& bus) {
    std::lock_guard lock(mutex_);
    if (body_markup_) return *body_markup_;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("GetCapabilities"));
    QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid()) return true;
    body_markup_ = reply.value().contains(QStringLiteral("body-markup"));
    return *body_markup_;
  }

  std::mutex mutex_;
  std::optional<bool> body_markup_;
};

}  // namespace

std::unique_ptr<DesktopNotifications> make_system_desktop_notifications() { return std::make_unique<DbusNotifications>(); }

}  // namespace tuvimo::platform
