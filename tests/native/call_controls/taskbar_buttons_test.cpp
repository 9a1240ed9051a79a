// The taskbar buttons' model and their add, update and retry rules on the recording taskbar.

#include <gtest/gtest.h>

#include <string>

#include "call_controls/taskbar_buttons.h"
#include "platform/fake/fake_taskbar_call_buttons.h"

namespace tuvimo::call_controls {
namespace {

std::u16string u16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

TEST(TaskbarButtonModel, IconsTooltipsAndFlagsFollowTheState) {
  CallControlsState state;
  state.in_call = true;
  state.mic_muted = true;
  state.labels.undeafen = "  ";
  state.labels.leave_call = std::string(300, 'L');
  const auto b = taskbar_buttons_for(state);
  EXPECT_EQ(b[0].icon, "mic-off");
  EXPECT_EQ(b[0].tooltip, u"Включить микрофон");
  EXPECT_EQ(b[1].icon, "sound");
  EXPECT_EQ(b[2].icon, "camera-off");
  EXPECT_EQ(b[2].tooltip, u"Включить камеру");
  EXPECT_EQ(b[3].icon, "hangup");
  EXPECT_EQ(b[3].tooltip.size(), 259u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b[i].id, i + 1);
    EXPECT_EQ(b[i].flags, platform::kThumbButtonEnabled);
  }
  state.in_call = false;
  state.deafened = true;
  state.camera_on = true;
  state.labels.mute = "Mute";
  state.mic_muted = false;
  const auto out = taskbar_buttons_for(state);
  EXPECT_EQ(out[0].tooltip, u16("Mute"));
  EXPECT_EQ(out[1].icon, "sound-off");
  EXPECT_EQ(out[1].tooltip, u"Включить звук");  // a blank label gives the default
  EXPECT_EQ(out[2].icon, "camera");
  for (const auto& button : out) EXPECT_EQ(button.flags, platform::kThumbButtonHidden);
  EXPECT_EQ(taskbar_button_action(2), "toggle-deafen");
  EXPECT_EQ(taskbar_button_action(5), "");
}

struct TaskbarButtonsFixture : ::testing::Test {
  platform::fake::FakeTaskbarCallButtons taskbar;
  LastState last;
  std::vector<std::function<void()>> scheduled;
  TaskbarButtons buttons{taskbar,
                         [this](std::chrono::milliseconds delay, std::function<void()> work) {
                           EXPECT_EQ(delay.count(), 500);
                           scheduled.push_back(std::move(work));
                         },
                         last};
  CallControlsState in_call() {
    CallControlsState s;
    s.in_call = true;
    return s;
  }
};

TEST_F(TaskbarButtonsFixture, NothingBeforeTheFirstCallThenUpdatesHiddenAfterIt) {
  buttons.apply(CallControlsState{});
  EXPECT_TRUE(taskbar.adds.empty());
  buttons.apply(in_call());
  ASSERT_EQ(taskbar.adds.size(), 1u);
  EXPECT_TRUE(buttons.added());
  buttons.apply(CallControlsState{});
  ASSERT_EQ(taskbar.updates.size(), 1u);
  EXPECT_EQ(taskbar.shown[0].flags, platform::kThumbButtonHidden);
  EXPECT_EQ(taskbar.adds.size(), 1u);
}

TEST_F(TaskbarButtonsFixture, ADesktopWithoutThumbnailButtonsGetsNoneAndNoLineSaysTheyWereAdded) {
  taskbar.thumbnail_buttons = false;
  ::testing::internal::CaptureStdout();
  buttons.apply(in_call());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(taskbar.adds.empty());
  EXPECT_FALSE(buttons.added());
  EXPECT_EQ(out.find("[CallControls]"), std::string::npos) << out;
}

TEST_F(TaskbarButtonsFixture, NineFailedAddsScheduleEightRetries) {
  taskbar.failing_adds = 9;
  buttons.apply(in_call());
  for (std::size_t i = 0; i < scheduled.size(); ++i) scheduled[i]();  // each retry fails again
  EXPECT_EQ(scheduled.size(), 8u);
  EXPECT_EQ(taskbar.adds.size(), 9u);
  EXPECT_FALSE(buttons.added());

  // A re-created entry starts over; this time the add works and the count is reset.
  taskbar.failing_adds = 1;
  {
    std::lock_guard lock(last.mutex);
    last.state = in_call();
  }
  scheduled.clear();
  taskbar.recreate_entry();  // not watched yet: nothing happens
  EXPECT_EQ(taskbar.adds.size(), 9u);
  buttons.watch_entry();
  taskbar.recreate_entry();
  ASSERT_EQ(scheduled.size(), 1u);
  scheduled[0]();
  EXPECT_TRUE(buttons.added());
  EXPECT_EQ(buttons.retries(), 0);
}

TEST_F(TaskbarButtonsFixture, ARecreatedEntryGetsTheLastSyncedState) {
  buttons.watch_entry();
  buttons.apply(in_call());
  CallControlsState muted = in_call();
  muted.mic_muted = true;
  {
    std::lock_guard lock(last.mutex);
    last.state = muted;
  }
  taskbar.recreate_entry();
  ASSERT_EQ(taskbar.adds.size(), 2u);
  EXPECT_EQ(taskbar.shown[0].icon, "mic-off");

  // Unreachable taskbar: nothing added, no retry.
  taskbar.reachable = false;
  taskbar.recreate_entry();
  EXPECT_EQ(taskbar.adds.size(), 2u);
  EXPECT_TRUE(scheduled.empty());
}

}  // namespace
}  // namespace tuvimo::call_controls
