#pragma once
// Test builds only: TUVIMO_TEST_CRASH in the environment makes the process fail in the named way
// right after setup, so end-to-end tests can check the reports it leaves:
//   segv       a write through a null pointer on the main thread (SIGSEGV)
//   stack      unbounded recursion on the main thread (SIGSEGV on the alternate stack)
//   abort      std::abort() (SIGABRT)
//   terminate  an InternalError escaping a noexcept function (std::terminate with a message)
// Other builds ignore the variable.

#include "framework/ipc/invocation.h"

namespace tuvimo::app::crash {

void arm_test_crash(framework::Runtime& runtime);

}  // namespace tuvimo::app::crash
