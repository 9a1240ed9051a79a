#pragma once
// The capture thread every binding shares: on a new thread it builds the frame handler, runs the
// source's set-up, reports to the starting thread, then runs the source's loop until told to quit.
// Frames and the closed callback reach the handler one at a time under the handler lock.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/capture_binding.h"

namespace tuvimo::platform {

class CaptureLoop {
 public:
  virtual ~CaptureLoop() = default;
  // Hands the frame to the handler unless the capture is halted.
  virtual void deliver(const CaptureFrame& frame) = 0;
  // The item went away: halt, the handler's closed callback after any frame in progress, then quit.
  virtual void item_closed() = 0;
  // Sleeps until the deadline or a quit; false once the thread must quit.
  virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
  virtual bool quitting() const = 0;
  // Whether the handler declined the frame just delivered (CaptureControl::frame_declined).
  virtual bool declined() const = 0;
};

// Thrown by a source's set-up to end the capture thread without a report and without a failure.
struct CaptureThreadEnds {};

struct CaptureSourceSteps {
  // Runs on the capture thread once the handler is built: make the item, start capturing.
  std::function<std::expected<void, std::string>()> begin;
  // Runs after success was reported, until loop.quitting(); then the capture is over.
  std::function<void(CaptureLoop& loop)> run;
  // Runs last on the capture thread, whatever happened (stops capturing, releases the source).
  std::function<void()> end;
  // Called on any thread when the capture must quit, so a loop asleep on its own descriptors wakes.
  std::function<void()> wake;
  // Called on any thread by RunningCapture::ready(); empty: the source offers frames at its cadence.
  std::function<void()> ready;
};

std::expected<std::unique_ptr<RunningCapture>, std::string> start_capture_thread(CaptureHandlerFactory make_handler,
                                                                                CaptureSourceSteps steps);

}  // namespace tuvimo::platform
