#pragma once
// Commands that only test builds carry, and only with TUVIMO_TEST_HOOKS=1 in the environment:
// they let end-to-end tests drive the transport (channels, native events) from the page.

#include "framework/application.h"

namespace tuvimo::app {

// True when the invocation was one of the test commands (and is answered).
bool handle_test_command(framework::Invocation& invocation, framework::Runtime& runtime);

// Native listeners the tests observe through the page: "tuvimo-test://ping" is answered by a
// native emit of "tuvimo-test://pong" with the same payload and the sender's label.
void install_test_listeners(framework::Application& app);

// With TUVIMO_TEST_CAPTURE=1 (test builds only) the capture commands run over the capture double:
// window "w:42" and monitor "m:FAKE-1", 1280 × 720 frames at 30 per second in which one band
// changes each frame. Call before the first capture command.
void install_test_capture_binding();

}  // namespace tuvimo::app
