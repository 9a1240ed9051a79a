#pragma once
// Runs one piece of work on a fresh thread with a stack of a given size and waits for it.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tuvimo::platform {

enum class ThreadFailure { CannotCreate, WorkFailed };

// The work reports failure by throwing; the thread's failure comes back as WorkFailed.
std::expected<void, ThreadFailure> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                                           const std::function<void()>& work);

}  // namespace tuvimo::platform
