#pragma once
// Shows files in the desktop's file manager.

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tuvimo::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Opens the file manager on the items' folder with the items selected (absolute paths), or, when
  // no file manager takes the request, opens the folder of the first item. Call on the GUI
  // thread; returns without waiting for the file manager.
  virtual std::expected<void, std::string> reveal(const std::vector<std::string>& paths) = 0;
};

std::unique_ptr<FileManager> make_system_file_manager();

}  // namespace tuvimo::platform
