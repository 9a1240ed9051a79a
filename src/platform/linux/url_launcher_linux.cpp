// The system URL handler: xdg-open with the address as its one argument, without a shell, not
// waited for. The text goes over exactly as received: a tolerant re-parse would re-encode it and
// could make a different address out of what was checked.

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/url_launcher.h"

namespace tuvimo::platform {
namespace {

class XdgUrlLauncher final : public UrlLauncher {
 public:
  std::expected<void, std::string> open(std::string_view url) override {
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))});
    opener.setStandardInputFile(QProcess::nullDevice());
    if (!opener.startDetached()) return std::unexpected("xdg-open could not be started: " + opener.errorString().toStdString());
    return {};
  }
};

}  // namespace

std::unique_ptr<UrlLauncher> make_system_url_launcher() { return std::make_unique<XdgUrlLauncher>(); }

}  // namespace tuvimo::platform
