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
  // Opens the file manager on the folder itself (FileManager1 ShowFolders), or, when no file
  // manager takes the request, the desktop's handler of the folder's URL.
  virtual std::expected<void, std::string> open_folder(const std::string& path) = 0;
};

std::unique_ptr<FileManager> make_system_file_manager();

}  // namespace tuvimo::platform
