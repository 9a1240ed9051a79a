// The source list over the capture double: the window filter, the monitor records and their
// index gaps, both sorts, and the answer's bytes in their fixed key order.

#include <gtest/gtest.h>

#include "platform/fake/fake_capture_binding.h"
#include "platform/unicode_case.h"
#include "screen_capture/capture_sources.h"

namespace tuvimo::screen_capture {
namespace {

using platform::SourceMonitor;
using platform::SourceWindow;
using platform::fake::FakeCaptureBinding;
using platform::fake::FakeCaptureScript;

std::vector<std::string> titles(const std::vector<CaptureSource>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.app_name + "/" + s.title);
  return out;
}

TEST(CaptureSources, WindowsPassTheFilterAndSortByProgramThenTitle) {
  FakeCaptureScript script;
  script.own_pid = 77;
  script.listing.windows = {
      {1, 10, "Zed", 800, 600, "zeta"},
      {2, 77, "Our own window", 800, 600, "tuvimo"},
      {3, 0, "No process", 800, 600, ""},
      {4, 11, " \t\u3000", 800, 600, "blank"},
      {5, 12, "  Padded title \n", 800, 600, "Alpha"},
      {6, 13, "Exact", 120, 90, "alpha"},
      {7, 14, "Narrow", 119, 90, "alpha"},
      {8, 15, "Low", 120, 89, "alpha"},
      {9, 16, "bad \xC3", 800, 600, "alpha"},
      {10, 17, "Unnamed program", 300, 300, ""},
      {11, 18, "exact", 400, 400, "alpha"},  // equal to "Exact" once lower-cased: keeps its place
  };
  FakeCaptureBinding binding(script);
  auto sources = list_capture_sources(binding);
  ASSERT_TRUE(sources) << sources.error();
  EXPECT_EQ(titles(sources->windows),
            (std::vector<std::string>{"/Unnamed program", "alpha/Exact", "alpha/exact", "Alpha/Padded title", "zeta/Zed"}));
  const CaptureSource& exact = sources->windows[1];
  EXPECT_EQ(exact.id, "w:6");
  EXPECT_EQ(exact.kind, "window");
  EXPECT_EQ(exact.pid, 13u);
  EXPECT_EQ(exact.width, 120u);
  EXPECT_EQ(exact.height, 90u);
  EXPECT_EQ(exact.index, 0u);
  EXPECT_FALSE(exact.primary);
}

TEST(CaptureSources, MonitorsKeepIndexGapsAndPutThePrimaryFirst) {
  FakeCaptureScript script;
  script.listing.monitors = {
      SourceMonitor{1, "left", std::string("  "), 2560, 1440, false},
      SourceMonitor{2, "", std::nullopt, 800, 600, false},
      SourceMonitor{3, "right", std::string("DELL U2720Q"), 1920, 1080, true},
  };
  FakeCaptureBinding binding(script);
  auto sources = list_capture_sources(binding);
  ASSERT_TRUE(sources);
  ASSERT_EQ(sources->monitors.size(), 2u);
  EXPECT_EQ(sources->monitors[0].id, "m:right");
  EXPECT_EQ(sources->monitors[0].title, "DELL U2720Q");
  EXPECT_EQ(sources->monitors[0].index, 3u);
  EXPECT_TRUE(sources->monitors[0].primary);
  EXPECT_EQ(sources->monitors[1].title, "left");  // a blank friendly name gives the device name
  EXPECT_EQ(sources->monitors[1].index, 1u);
}

TEST(CaptureSources, AnswerBytesFollowTheRecordOrder) {
  CaptureSources sources;
  sources.windows.push_back({"w:5", "window", "Ti\"tle", "app", 9, 120, 90, 0, false, std::nullopt});
  sources.monitors.push_back({"m:left", "monitor", "left", "", 0, 2560, 1440, 1, true, std::string("x")});
  EXPECT_EQ(write_capture_sources(sources),
            R"({"windows":[{"id":"w:5","kind":"window","title":"Ti\"tle","appName":"app","pid":9,"width":120,"height":90,)"
            R"("index":0,"primary":false,"thumbnail":null}],"monitors":[{"id":"m:left","kind":"monitor","title":"left",)"
            R"("appName":"","pid":0,"width":2560,"height":1440,"index":1,"primary":true,"thumbnail":"x"}]})");
  EXPECT_EQ(write_capture_sources({}), R"({"windows":[],"monitors":[]})");
}

TEST(CaptureSources, RefusedWithTheSystemsOwnReason) {
  FakeCaptureScript script;
  script.build_value = 0;
  FakeCaptureBinding windows_like(script);
  EXPECT_EQ(list_capture_sources(windows_like).error(), "Нативный захват экрана требует Windows 10 2004 или новее");
  script.unsupported_text = "Нативный захват экрана требует сеанса X11";
  FakeCaptureBinding wayland(script);
  EXPECT_EQ(list_capture_sources(wayland).error(), "Нативный захват экрана требует сеанса X11");
}

TEST(CaptureSources, LowerCasingIsTheFullMappingAndTrimmingIsUnicodes) {
  EXPECT_EQ(platform::lower_case_full("ΟΔΟΣ Straße İ"), "οδος straße i̇");
  EXPECT_EQ(trim_title("\u00A0\u2003 a b \u205F"), "a b");
  EXPECT_EQ(trim_title("\xFF"), "");
}

}  // namespace
}  // namespace tuvimo::screen_capture
