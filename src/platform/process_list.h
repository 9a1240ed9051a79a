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
  std::uint32_t parent_pid = 0;  // 0: none
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // A fresh snapshot, in no promised order. A process that ends while it is read is left out.
  virtual std::vector<ProcessEntry> snapshot() = 0;
};

std::unique_ptr<ProcessList> make_system_process_list();

// The parent of a running process (0 for one without a parent); none once it has ended.
std::optional<std::uint32_t> parent_process_id(std::uint32_t pid);

// True when `pid` is `root` or descends from it, following parent links through `parent_of`.
template <typename ParentOf>
bool in_process_tree(std::uint32_t pid, std::uint32_t root, ParentOf&& parent_of) {
  for (int depth = 0; pid != 0 && depth < 256; ++depth) {
    if (pid == root) return true;
    const std::optional<std::uint32_t> parent = parent_of(pid);
    if (!parent || *parent == pid) return false;
    pid = *parent;
  }
  return false;
}

}  // namespace tuvimo::platform
