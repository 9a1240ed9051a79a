#pragma once
// The running processes of the user's session, as activity detection sees them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvimo::platform {

struct ProcessEntry {
  std::uint32_t pid = 0;
  // The executable's file name (for a Windows program under Wine its .exe name), UTF-8 with
  // invalid bytes as U+FFFD.
  std::string name;
  // The executable's full path; none when the system does not reveal it.
  std::optional<std::string> exe_path;
  // Whole seconds since the Unix epoch.
  std::uint64_t start_time = 0;
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // A fresh snapshot, in no promised order. A process that ends while it is read is left out.
  virtual std::vector<ProcessEntry> snapshot() = 0;
};

std::unique_ptr<ProcessList> make_system_process_list();

}  // namespace tuvimo::platform
