// Which way the web views are drawn: software without a GPU, OpenGL on a real driver.
#include <gtest/gtest.h>

#include "framework/runtime/graphics.h"

namespace tuvimo::framework {
namespace {

std::optional<std::string> g_renderer;
std::optional<std::string> fake_probe() { return g_renderer; }

TEST(GraphicsChoice, SoftwareWithoutAGpuOpenGlOnARealDriver) {
  struct Case {
    const char* forced;
    const char* flags;
    const char* quick_backend;
    std::optional<std::string> renderer;
    GraphicsPath expected;
  };
  const Case cases[] = {
      {"", "--disable-gpu", "", "AMD Radeon", GraphicsPath::Software},
      {"", "--no-first-run --disable-gpu=1", "", "AMD Radeon", GraphicsPath::Software},
      {"", "--disable-gpu-compositing", "", "AMD Radeon", GraphicsPath::Hardware},
      {"", "", "", "llvmpipe (LLVM 15.0.6, 256 bits)", GraphicsPath::Software},
      {"", "", "", "softpipe", GraphicsPath::Software},
      {"", "", "", std::nullopt, GraphicsPath::Software},
      {"", "", "", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GraphicsPath::Hardware},
      {"", "", "software", "AMD Radeon", GraphicsPath::Software},
      {"", "--disable-gpu", "rhi", "AMD Radeon", GraphicsPath::Hardware},
      {"opengl", "--disable-gpu", "", "llvmpipe", GraphicsPath::Hardware},
      {"software", "", "", "AMD Radeon", GraphicsPath::Software},
  };
  for (const auto& c : cases) {
    g_renderer = c.renderer;
    const auto choice = choose_graphics(c.forced, c.flags, c.quick_backend, fake_probe);
    EXPECT_EQ(choice.path, c.expected) << c.forced << " | " << c.flags << " | " << c.renderer.value_or("(none)");
    EXPECT_FALSE(choice.reason.empty());
  }
}

// Before the application object only the settings are known: they decide, or the driver will.
TEST(GraphicsChoice, DecidedBeforeTheDriverOnlyWhereItsNamePlaysNoPart) {
  const struct {
    const char* forced;
    const char* flags;
    const char* quick_backend;
    std::optional<GraphicsPath> expected;
  } cases[] = {
      {"", "--no-first-run --disable-gpu", "", GraphicsPath::Software},
      {"", "--disable-gpu-compositing", "", std::nullopt},
      {"", "", "", std::nullopt},
      {"", "--disable-gpu", "rhi", GraphicsPath::Hardware},
      {"opengl", "--disable-gpu", "", GraphicsPath::Hardware},
      {"software", "", "", GraphicsPath::Software},
  };
  for (const auto& c : cases) {
    const auto early = choose_graphics_without_driver(c.forced, c.flags, c.quick_backend);
    ASSERT_EQ(early.has_value(), c.expected.has_value()) << c.forced << " | " << c.flags;
    if (early) {
      EXPECT_EQ(early->path, *c.expected) << c.forced << " | " << c.flags;
    }
  }
}

TEST(GraphicsChoice, TheGpuProcessJoinsUsOnlyWhenTheGpuIsOffAndWindowsShareARenderer) {
  const std::string features = " --enable-blink-features=HighlightAPI --enable-features=UseSnappyForParkableStrings";
  const std::string tail = " --process-per-site" + features;
  EXPECT_EQ(engine_flags_for("--disable-gpu"), "--disable-gpu --in-process-gpu" + tail);
  EXPECT_EQ(engine_flags_for("--disable-gpu --in-process-gpu"), "--disable-gpu --in-process-gpu" + tail);
  EXPECT_EQ(engine_flags_for("--disable-gpu-compositing"), "--disable-gpu-compositing" + tail);
  EXPECT_EQ(engine_flags_for(""), "--process-per-site" + features);
  // A process model the user named is kept as it is.
  for (const char* model : {"--process-per-site", "--process-per-tab", "--site-per-process", "--single-process"}) {
    EXPECT_EQ(engine_flags_for(model), std::string(model) + features) << model;
  }
  EXPECT_EQ(engine_flags_for("--process-per-site-x"), "--process-per-site-x" + tail);
  // Features the user listed keep their place; ours join the list.
  EXPECT_EQ(engine_flags_for("--single-process --enable-features=Foo"),
            "--single-process --enable-features=Foo,UseSnappyForParkableStrings --enable-blink-features=HighlightAPI");
}

// The engine keeps the last copy of a switch: a list the user gave keeps its features.
TEST(GraphicsChoice, TheHighlightFeatureJoinsTheLastBlinkFeatureList) {
  const struct {
    const char* flags;
    const char* expected;
  } cases[] = {
      {"--no-first-run", "--no-first-run --enable-blink-features=HighlightAPI"},
      {"--enable-blink-features=Foo", "--enable-blink-features=Foo,HighlightAPI"},
      {"--enable-blink-features=Foo --x", "--enable-blink-features=Foo,HighlightAPI --x"},
      {"--enable-blink-features=A --enable-blink-features=B", "--enable-blink-features=A --enable-blink-features=B,HighlightAPI"},
      {"--enable-blink-features=HighlightAPI,Foo", "--enable-blink-features=HighlightAPI,Foo"},
      {"--enable-blink-features=Foo,HighlightAPI", "--enable-blink-features=Foo,HighlightAPI"},
      {"--enable-blink-features=HighlightAPIx", "--enable-blink-features=HighlightAPIx,HighlightAPI"},
      {"--enable-blink-features=", "--enable-blink-features=HighlightAPI"},
      {"--x-enable-blink-features=Foo", "--x-enable-blink-features=Foo --enable-blink-features=HighlightAPI"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_listed(c.flags, "--enable-blink-features", "HighlightAPI"), c.expected) << c.flags;
}

}  // namespace
}  // namespace tuvimo::framework
