// The window-state file and the rule that keeps a restored window reachable.
#include <gtest/gtest.h>

#include "framework/services/window_state_file.h"

using namespace tuvimo::framework::services;

TEST(WindowStateFile, RoundTripsEveryKeptField) {
  const WindowStates states = {{"main", {-20.5, 40, 1280, 720, true}}};
  auto read = read_window_states(write_window_states(states));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, states);
}

TEST(WindowStateFile, CorruptFilesGiveNoStateAndBadEntriesAreDropped) {
  for (const char* corrupt : {"", "{", "null", "[1,2]", "\"main\"", "{\"main\": {\"x\": 1,}}", "\xff\xfe"}) {
    EXPECT_FALSE(read_window_states(corrupt).has_value()) << corrupt;
  }
  auto read = read_window_states(R"({
    "main": {"x": 10, "y": 20, "width": 900, "height": 700},
    "zero": {"x": 0, "y": 0, "width": 0, "height": 700},
    "text": {"x": "0", "y": 0, "width": 800, "height": 700},
    "huge": {"x": 1e300, "y": 0, "width": 800, "height": 700},
    "missing": {"x": 0, "width": 800, "height": 700},
    "odd": 5
  })");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->at("main"), (SavedWindowState{10, 20, 900, 700, false}));
}

TEST(WindowStatePlacement, PullsAWindowOffEveryScreenBackOntoOne) {
  const std::vector<Area> two = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* name;
    Area window;
    std::vector<Area> screens;
    Area expected;
  };
  const std::vector<Case> cases = {
      {"on the primary screen", {100, 100, 1200, 800}, two, {100, 100, 1200, 800}},
      {"on the second screen", {2000, 50, 1000, 700}, two, {2000, 50, 1000, 700}},
      {"mostly off but reachable", {-1100, 100, 1200, 800}, two, {-1100, 100, 1200, 800}},
      {"far to the left", {-5000, 100, 1200, 800}, two, {0, 100, 1200, 800}},
      {"below everything", {300, 3000, 1200, 800}, two, {300, 240, 1200, 800}},
      {"where a removed screen was", {3400, 200, 1000, 700}, two, {2200, 200, 1000, 700}},
      {"only a sliver showing", {1900, 1030, 1200, 800}, {{0, 0, 1920, 1040}}, {720, 240, 1200, 800}},
      {"larger than the screen it lands on", {5000, 5000, 2500, 1600}, {{0, 0, 1920, 1040}}, {0, 0, 1920, 1040}},
      {"no screens known", {-5000, -5000, 800, 600}, {}, {-5000, -5000, 800, 600}},
  };
  for (const auto& c : cases) {
    const Area placed = keep_on_screens(c.window, c.screens);
    EXPECT_EQ(placed, c.expected) << c.name << ": " << placed.x << "," << placed.y << " " << placed.width << "x"
                                  << placed.height;
  }
}
