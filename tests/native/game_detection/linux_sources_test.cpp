#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "game_detection/detection_fixtures.h"
#include "game_detection/detector.h"
#include "platform/process_list.h"

namespace tuvimo::game_detection {
namespace {

// The system's list, read for real, with only the test's own child kept: another copy of the same
// game on the machine (a second test run) is not the one this case started.
class OnlyProcess final : public platform::ProcessList {
 public:
  OnlyProcess(std::unique_ptr<platform::ProcessList> list, pid_t pid) : list_(std::move(list)), pid_(pid) {}
  std::vector<platform::ProcessEntry> snapshot() override {
    std::vector<platform::ProcessEntry> out;
    for (platform::ProcessEntry& p : list_->snapshot()) {
      if (p.pid == static_cast<std::uint32_t>(pid_)) out.push_back(std::move(p));
    }
    return out;
  }

 private:
  std::unique_ptr<platform::ProcessList> list_;
  pid_t pid_;
};

// A copy of sleep named like a game's executable is found among the session's real processes.
TEST(LinuxProcessList, ACopyNamedLikeAGameIsPlaying) {
  const auto dir = std::filesystem::temp_directory_path() / ("tuvimo-game-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto game = dir / "dota2";
  std::filesystem::copy_file("/bin/sleep", game, std::filesystem::copy_options::overwrite_existing);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(game.c_str(), "dota2", "30", nullptr);
    _exit(127);
  }
  auto processes = std::make_unique<OnlyProcess>(platform::make_system_process_list(), child);
  testing::Sources sources;
  ActivityDetector detector({processes.get(), nullptr, nullptr, nullptr, &sources.clock, ""});
  std::vector<Activity> found;
  for (int i = 0; i < 200 && found.empty(); ++i) {
    for (const Activity& a : detector.detect_activities({})) {
      if (a.activity_name == "Dota 2") found.push_back(a);
    }
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].activity_type, "playing");
  ASSERT_TRUE(found[0].started_at);
  EXPECT_LE(static_cast<std::int64_t>(*found[0].started_at), before + 2);
  EXPECT_GE(static_cast<std::int64_t>(*found[0].started_at), before - 2);
}

TEST(LinuxProcessList, SeesItselfWithItsExecutable) {
  auto processes = platform::make_system_process_list();
  bool seen = false;
  for (const platform::ProcessEntry& p : processes->snapshot()) {
    if (p.pid != static_cast<std::uint32_t>(getpid())) continue;
    seen = true;
    EXPECT_EQ(p.name, "tuvimo_native_tests");
    ASSERT_TRUE(p.exe_path);
    EXPECT_TRUE(p.exe_path->ends_with("/tuvimo_native_tests"));
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tuvimo::game_detection
