// The session's idle clock: the first source that answers wins, a source that cannot answer is
// not asked again, and the X clock is used only where X sees the session's input.
#include <gtest/gtest.h>

#include "platform/idle_time.h"

namespace tuvimo::platform {
namespace {

TEST(IdleTimeChain, FirstAnswerWinsAndASilentSourceIsDroppedForGood) {
  std::vector<std::string> asked;
  std::optional<std::uint64_t> compositor;  // silent at first
  std::optional<std::uint64_t> x11 = 1500;
  auto chain = make_idle_time_chain({
      {"compositor", [&] { asked.push_back("compositor"); return compositor; }},
      {"x11", [&] { asked.push_back("x11"); return x11; }},
  });
  EXPECT_EQ(chain->idle_ms(), 1500u);
  compositor = 10;  // too late: it was not there when asked
  EXPECT_EQ(chain->idle_ms(), 1500u);
  EXPECT_EQ(asked, (std::vector<std::string>{"compositor", "x11", "x11"}));

  x11 = std::uint64_t{1} << 40;  // clamped to 32 bits
  EXPECT_EQ(chain->idle_ms(), 4'294'967'295u);
  x11 = std::nullopt;
  EXPECT_EQ(chain->idle_ms(), std::nullopt);
  EXPECT_EQ(chain->idle_ms(), std::nullopt);
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_EQ(make_idle_time_chain({})->idle_ms(), std::nullopt);
}

TEST(IdleTimeChain, TheXClockOnlyInAnX11Session) {
  struct Case {
    const char* type;
    const char* wayland;
    bool x11;
  };
  for (const Case& c : {Case{"x11", nullptr, true}, Case{"x11", "wayland-0", true}, Case{"wayland", nullptr, false},
                        Case{"wayland", "wayland-0", false}, Case{nullptr, nullptr, true},
                        Case{nullptr, "wayland-0", false}, Case{"", "", true}, Case{"tty", "wayland-0", false},
                        Case{"mir", nullptr, false}}) {
    EXPECT_EQ(is_x11_session(c.type, c.wayland), c.x11)
        << (c.type ? c.type : "(unset)") << " / " << (c.wayland ? c.wayland : "(unset)");
  }
}

}  // namespace
}  // namespace tuvimo::platform
