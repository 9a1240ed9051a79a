#include "platform/idle_time.h"

#include <limits>
#include <string_view>

namespace tuvimo::platform {
namespace {

class IdleTimeChain final : public IdleTime {
 public:
  explicit IdleTimeChain(std::vector<IdleSource> sources) : sources_(std::move(sources)) {}

  std::optional<std::uint32_t> idle_ms() override {
    for (auto& source : sources_) {
      if (!source.ask) continue;
      if (auto ms = source.ask()) {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(*ms > kMax ? kMax : *ms);
      }
      source.ask = nullptr;  // a session that cannot answer now will not later
    }
    return std::nullopt;
  }

 private:
  std::vector<IdleSource> sources_;
};

}  // namespace

std::unique_ptr<IdleTime> make_idle_time_chain(std::vector<IdleSource> sources) {
  return std::make_unique<IdleTimeChain>(std::move(sources));
}

bool is_x11_session(const char* session_type, const char* wayland_display) {
  const std::string_view type = session_type ? session_type : "";
  if (type == "x11") return true;
  if (!type.empty() && type != "tty" && type != "unspecified") return false;
  return !wayland_display || !*wayland_display;
}

}  // namespace tuvimo::platform
