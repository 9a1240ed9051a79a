// Switches the engine does not know are found by name in its read-only strings.
#include <gtest/gtest.h>

#include "framework/runtime/engine_switches.h"

namespace tuvimo::framework {
namespace {

using Names = std::vector<std::string>;

TEST(EngineSwitches, NamesOfAFlagsText) {
  const struct {
    const char* flags;
    Names expected;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"--disable-gpu", {"disable-gpu"}},
      {"  --disable-gpu   --js-flags=--max-old-space-size=64 ", {"disable-gpu", "js-flags"}},
      {"--enable-features=A,B --enable-features=C", {"enable-features"}},
      {"-single-dash --log-level 3 value --", {"single-dash", "log-level"}},
      {"--=x -", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(switch_names(c.flags), c.expected) << '"' << c.flags << '"';
}

TEST(EngineSwitches, OnlyAWholeTextOfTheDataCountsAsKnown) {
  using namespace std::string_view_literals;
  const std::string_view strings = "\0disable-gpu\0xin-process-gpu\0process-per-site-extra\0js-flags\0"sv;
  EXPECT_EQ(unknown_switches({"disable-gpu", "js-flags"}, strings), Names{});
  // Inside another text, or a prefix of one: not known.
  EXPECT_EQ(unknown_switches({"in-process-gpu", "process-per-site", "gpu", "no-such-switch"}, strings),
            (Names{"in-process-gpu", "process-per-site", "gpu", "no-such-switch"}));
  EXPECT_EQ(unknown_switches({"disable-gpu"}, ""), Names{"disable-gpu"});
}

// The engine this shell is built against: its switches are there, a made-up one is not.
TEST(EngineSwitches, TheEngineLibraryHoldsItsOwnSwitches) {
  const std::string strings = engine_library_strings();
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(unknown_switches({"disable-gpu", "in-process-gpu", "process-per-site", "enable-blink-features"}, strings), Names{});
  EXPECT_EQ(unknown_switches({"tuvimo-no-such-switch"}, strings), Names{"tuvimo-no-such-switch"});
}

}  // namespace
}  // namespace tuvimo::framework
