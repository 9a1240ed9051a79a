// Desktop identity through Qt: the desktop file name, and the window class that Qt derives from
// the application name.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include "platform/app_identity.h"

namespace tuvimo::platform {

std::expected<void, std::string> set_application_identity(std::string_view app_id) {
  if (!QGuiApplication::instance()) return std::unexpected(std::string("no GUI application"));
  const QString id = QString::fromUtf8(app_id.data(), static_cast<qsizetype>(app_id.size()));
  QGuiApplication::setDesktopFileName(id);
  if (QCoreApplication::applicationName() != id) {
    // The window class follows the application name; windows that exist keep theirs.
    return std::unexpected(std::string("windows were created under another class: ") +
                           QCoreApplication::applicationName().toStdString());
  }
  return {};
}

}  // namespace tuvimo::platform
