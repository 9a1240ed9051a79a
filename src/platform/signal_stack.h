#pragma once
// Alternate signal stacks for threads: a fatal signal raised by a thread's own stack overflow can
// only be handled on a stack of its own. The main thread gets one from the crash handler.

namespace tuvimo::platform {

// Gives the calling thread an alternate signal stack, once; it is released when the thread ends.
// Does nothing where the thread already has one.
void ensure_thread_signal_stack() noexcept;

}  // namespace tuvimo::platform
