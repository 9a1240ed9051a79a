#pragma once
// One process as its /proc/<pid> folder describes it, read through an open folder so that a
// folder laid out like it (in a test) reads the same way.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/process_list.h"

namespace tuvimo::platform::linux_proc {

// `dir_fd` is the process's open folder; `boot_time` the system's boot in Unix seconds and
// `ticks` the clock ticks per second its start time counts in. None once the process has ended.
std::optional<ProcessEntry> read_process(int dir_fd, std::uint32_t pid, std::uint64_t boot_time, long ticks);

// The executable's name when its link cannot be read: the kernel keeps only its first 15 bytes
// (`comm`), so argv[0]'s file name is taken where it begins with them.
std::string_view name_without_executable(std::string_view comm, std::string_view argv0);

}  // namespace tuvimo::platform::linux_proc
