// The freedesktop notification server over the session bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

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
    call << text(n.app_name) << uint(0) << text(n.icon) << text(n.title) << text(n.body) << QStringList() << hints
         << int(-1);
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      return std::unexpected(reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString());
    }
    const auto args = reply.arguments();
    return args.isEmpty() ? 0u : args.front().toUInt();
  }
};

}  // namespace

std::unique_ptr<DesktopNotifications> make_system_desktop_notifications() { return std::make_unique<DbusNotifications>(); }

}  // namespace tuvimo::platform
