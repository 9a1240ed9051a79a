// The three ringing commands' manager with real ring threads on the recording output.

#include <gtest/gtest.h>

#include <atomic>

#include "call_audio/call_audio.h"
#include "platform/fake/fake_audio_output.h"

namespace tuvimo::call_audio {
namespace {

using platform::fake::FakeAudioOutput;
using platform::fake::FakeSound;

struct CallAudioManagerTest : ::testing::Test {
  CallAudioManagerTest() {
    out.files["/res/sounds/call_loop.mp3"] = FakeSound{0.5f, 44100};
    out.files["/res/sounds/call_tail.mp3"] = FakeSound{0.25f, 22050};
  }
  CallAudioOptions options() {
    CallAudioOptions o;
    o.ring.output = &out;
    // Ticks are short here; the output plays 441 frames per tick.
    o.ring.sleep = [this](std::chrono::milliseconds) {
      out.render(441);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    o.ring.err_line = [this](const std::string& line) { errors.push_back(line); };
    o.resolve = [this](std::string_view relative) -> std::optional<std::filesystem::path> {
      if (fail_resolve == relative) return std::nullopt;
      return std::filesystem::path(folder) / relative;
    };
    o.hide_call_toasts = [this] { ++hidden; };
    return o;
  }
  FakeAudioOutput out;
  std::vector<std::string> errors;  // read only after the ring thread ended
  std::string folder = "/res";
  std::string fail_resolve;
  std::atomic<int> hidden{0};
};

TEST_F(CallAudioManagerTest, RingsUntilStoppedAndEveryStopWithdrawsTheToasts) {
  CallAudioManager manager(options());
  EXPECT_FALSE(manager.is_call_ringing());
  EXPECT_TRUE(manager.stop_incoming_call());  // nothing under way
  EXPECT_EQ(hidden, 1);
  ASSERT_TRUE(manager.start_incoming_call());
  EXPECT_TRUE(manager.is_call_ringing());
  ASSERT_TRUE(manager.stop_incoming_call());
  EXPECT_FALSE(manager.is_call_ringing());
  EXPECT_EQ(hidden, 2);
  EXPECT_FALSE(out.stream_open);  // the stop waited for the fade and the release
  EXPECT_TRUE(out.queues[0]->stopped);
}

TEST_F(CallAudioManagerTest, ASecondStartFadesTheFirstRingOutCompletely) {
  CallAudioManager manager(options());
  ASSERT_TRUE(manager.start_incoming_call());
  ASSERT_TRUE(manager.start_incoming_call());
  EXPECT_TRUE(manager.is_call_ringing());
  ASSERT_TRUE(manager.stop_incoming_call());
  EXPECT_EQ(out.events, (std::vector<std::string>{"stream opened", "queue 1 released", "queue 0 released",
                                                   "stream released", "stream opened", "queue 3 released",
                                                   "queue 2 released", "stream released"}));
  // The second ring starts again from silence.
  EXPECT_EQ(out.queues[2]->volumes.front(), 0.0f);
}

TEST_F(CallAudioManagerTest, AMissingLoopStillAnswersAndStaysRingingUntilStopped) {
  out.files.clear();
  CallAudioManager manager(options());
  ASSERT_TRUE(manager.start_incoming_call());
  EXPECT_TRUE(manager.is_call_ringing());
  ASSERT_TRUE(manager.stop_incoming_call());  // the thread had ended: returns at once
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "[CallAudioManager] Failed to open loop file: No such file or directory (os error 2)");
  EXPECT_FALSE(manager.is_call_ringing());
}

TEST_F(CallAudioManagerTest, PathFailuresAnswerTheirErrorAndLeaveARingAlone) {
  CallAudioManager manager(options());
  ASSERT_TRUE(manager.start_incoming_call());
  struct Case {
    std::string fail_resolve, folder, error;
  };
  const Case cases[] = {
      {"sounds/call_loop.mp3", "/res", "Failed to resolve call_loop.mp3 path"},
      {"sounds/call_tail.mp3", "/res", "Failed to resolve call_tail.mp3 path"},
      {"", "/r\xff" "es", "Invalid path for call_loop.mp3"},
  };
  for (const Case& c : cases) {
    fail_resolve = c.fail_resolve;
    folder = c.folder;
    auto started = manager.start_incoming_call();
    ASSERT_FALSE(started) << c.error;
    EXPECT_EQ(started.error(), c.error);
    EXPECT_TRUE(manager.is_call_ringing());
  }
  ASSERT_TRUE(manager.stop_incoming_call());
  EXPECT_EQ(std::count(out.events.begin(), out.events.end(), "stream opened"), 1);
}

}  // namespace
}  // namespace tuvimo::call_audio
