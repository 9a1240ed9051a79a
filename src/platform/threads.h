#pragma once
// Thread facts and settings the capture pipeline needs: how many processors the process may run on,
// naming a thread, and moving a thread below normal priority.

#include <cstdint>
#include <string_view>

namespace tuvimo::platform {

// Processors in the process's affinity mask (so `taskset` gives a smaller machine); at least 1.
std::uint32_t usable_cpu_count();

// Moves the calling thread alone to below normal priority (one level for the process; a thread
// already there or further below stays as it is); a refusal is ignored.
void lower_current_thread_priority();

// Names the calling thread (the system keeps at most 15 bytes).
void name_current_thread(std::string_view name);

}  // namespace tuvimo::platform
