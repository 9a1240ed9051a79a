// The file manager through org.freedesktop.FileManager1, falling back to opening the folder.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cstdio>

#include "platform/file_manager.h"

namespace tuvimo::platform {
namespace {

class DbusFileManager final : public FileManager {
 public:
  std::expected<void, std::string> reveal(const std::vector<std::string>& paths) override {
    if (paths.empty()) return std::unexpected(std::string("no item to show"));
    QStringList uris;
    for (const auto& p : paths) uris << QUrl::fromLocalFile(QString::fromStdString(p)).toString(QUrl::FullyEncoded);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(paths.front())).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return open_url(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("ShowItems"));
    call << uris << QString();
    return ask(bus, call, folder);
  }

  std::expected<void, std::string> open_folder(const std::string& path) override {
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(path));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return open_url(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("ShowFolders"));
    call << QStringList{folder.toString(QUrl::FullyEncoded)} << QString();
    return ask(bus, call, folder);
  }

 private:
  // Sends the request without waiting; a refusal falls back to the folder's URL handler.
  static std::expected<void, std::string> ask(QDBusConnection& bus, const QDBusMessage& call, const QUrl& folder) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
      if (w->isError()) {
        if (auto opened = open_url(folder); !opened) std::fprintf(stderr, "[Opener] %s\n", opened.error().c_str());
      }
      w->deleteLater();
    });
    return {};
  }

  static std::expected<void, std::string> open_url(const QUrl& folder) {
    if (!QDesktopServices::openUrl(folder)) return std::unexpected(std::string("no file manager could be started"));
    return {};
  }
};

}  // namespace

std::unique_ptr<FileManager> make_system_file_manager() { return std::make_unique<DbusFileManager>(); }

}  // namespace tuvimo::platform
