// The system URL handler through Qt: on Linux desktops this runs the portal or xdg-open with the
// address as one argument, without a shell, and returns without waiting for the handler.

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/url_launcher.h"

namespace tuvimo::platform {
namespace {

class QtUrlLauncher final : public UrlLauncher {
 public:
  std::expected<void, std::string> open(std::string_view url) override {
    QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode);
    if (!address.isValid()) return std::unexpected("invalid address: " + address.errorString().toStdString());
    if (!QDesktopServices::openUrl(address)) return std::unexpected(std::string("no handler could be started for the address"));
    return {};
  }
};

}  // namespace

std::unique_ptr<UrlLauncher> make_system_url_launcher() { return std::make_unique<QtUrlLauncher>(); }

}  // namespace tuvimo::platform
