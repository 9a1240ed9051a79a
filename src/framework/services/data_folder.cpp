#include "framework/services/data_folder.h"

#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace tuvimo::framework::services {

std::expected<std::string, std::string> app_data_folder() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (location.isEmpty()) return std::unexpected(std::string("the data folder cannot be resolved"));
  const std::filesystem::path path(location.toStdString());
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected("the data folder cannot be created: " + error.message());
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
  }
  return path.string();
}

}  // namespace tuvimo::framework::services
