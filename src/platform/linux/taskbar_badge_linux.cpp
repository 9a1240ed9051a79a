// The launcher entry's count over the session bus, and badges drawn over window icons with Qt.

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/taskbar_badge.h"

namespace tuvimo::platform {
namespace {

constexpr const char* kPlainIconProperty = "tuvimo_plain_window_icon";
constexpr std::array<int, 3> kIconSizes = {32, 64, 128};

// Launchers that follow the LauncherEntry signal and own a name on the session bus.
constexpr std::array<const char*, 5> kLauncherServices = {
    "com.canonical.Unity", "com.canonical.Unity.Launcher", "org.kde.plasmashell", "net.launchpad.plank",
    "org.kde.lattedock"};

QWidget* find_window(std::string_view label) {
  const QString name = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isWindow() && widget->objectName() == name) return widget;
  }
  return nullptr;
}

QString app_uri() {
  QString desktop = QGuiApplication::desktopFileName();
  if (desktop.isEmpty()) desktop = QCoreApplication::applicationName();
  if (!desktop.endsWith(QLatin1String(".desktop"))) desktop += QLatin1String(".desktop");
  return QStringLiteral("application://") + desktop;
}

// Ubuntu's dock lives inside the shell and owns no name of its own.
bool desktop_has_dock() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  if (!current) return false;
  const QStringList names = QString::fromUtf8(current).split(QLatin1Char(':'));
  return names.contains(QLatin1String("Unity"), Qt::CaseInsensitive) ||
         names.contains(QLatin1String("ubuntu"), Qt::CaseInsensitive);
}

QIcon badged_icon(const QIcon& plain, const QImage& badge) {
  QIcon icon;
  for (int size : kIconSizes) {
    QPixmap canvas(size, size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!plain.isNull()) plain.paint(&painter, QRect(0, 0, size, size));
    const int half = size / 2;
    painter.drawImage(QRect(size - half, size - half, half, half), badge);
    painter.end();
    icon.addPixmap(canvas);
  }
  return icon;
}

class SystemTaskbarBadge final : public TaskbarBadge {
 public:
  std::expected<BadgeImage, std::string> decode(std::span<const std::uint8_t> bytes) override {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
      const QString message = reader.errorString();
      return std::unexpected(message.isEmpty() ? std::string("unknown image format") : message.toStdString());
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    BadgeImage out;
    out.width = image.width();
    out.height = image.height();
    const auto row = static_cast<std::size_t>(out.width) * 4;
    out.rgba.resize(row * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
      std::memcpy(out.rgba.data() + row * static_cast<std::size_t>(y), image.constScanLine(y), row);
    }
    return out;
  }

  bool has_window(std::string_view label) override { return find_window(label) != nullptr; }

  bool launcher_shows_counts() override {
    if (desktop_has_dock()) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    for (const char* service : kLauncherServices) {
      if (bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value()) return true;
    }
    return false;
  }

  std::expected<void, std::string> set_launcher_count(std::optional<std::int64_t> count) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};
    const qint64 value = count.value_or(0) > 0 ? static_cast<qint64>(*count) : 0;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/tuvimo/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(value));
    properties.insert(QStringLiteral("count-visible"), value > 0);
    signal << app_uri() << properties;
    if (!bus.send(signal)) return std::unexpected(bus.lastError().message().toStdString());
    return {};
  }

  std::expected<void, std::string> set_window_badge(std::string_view label, const BadgeImage* badge) override {
    QWidget* window = find_window(label);
    if (!window) return std::unexpected(std::string("window not found"));
    QVariant stored = window->property(kPlainIconProperty);
    if (!stored.isValid()) {
      QIcon plain = window->windowIcon();
      if (plain.isNull()) plain = QApplication::windowIcon();
      window->setProperty(kPlainIconProperty, QVariant::fromValue(plain));
      stored = window->property(kPlainIconProperty);
    }
    const QIcon plain = stored.value<QIcon>();
    if (!badge) {
      window->setWindowIcon(plain);
      return {};
    }
    if (badge->width <= 0 || badge->height <= 0 ||
        badge->rgba.size() != static_cast<std::size_t>(badge->width) * static_cast<std::size_t>(badge->height) * 4) {
      return std::unexpected(std::string("the image size does not match its pixels"));
    }
    const QImage image(badge->rgba.data(), badge->width, badge->height, badge->width * 4, QImage::Format_RGBA8888);
    window->setWindowIcon(badged_icon(plain, image.copy()));
    return {};
  }
};

}  // namespace

std::unique_ptr<TaskbarBadge> make_system_taskbar_badge() { return std::make_unique<SystemTaskbarBadge>(); }

}  // namespace tuvimo::platform
