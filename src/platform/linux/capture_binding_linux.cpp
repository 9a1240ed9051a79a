#include "platform/capture_binding.h"

namespace tuvimo::platform {
namespace {

class NoDisplayCapture final : public CaptureBinding {
 public:
  std::uint32_t build_value() const override { return 0; }
  bool window_exists(std::uint64_t) override { return false; }
  std::optional<std::vector<Monitor>> monitors() override { return std::vector<Monitor>{}; }
  std::expected<std::unique_ptr<RunningCapture>, std::string> start(const CaptureOptions&,
                                                                   CaptureHandlerFactory) override {
    return std::unexpected(std::string(kGraphicsCaptureError) + std::string(kApiUnsupported));
  }
};

}  // namespace

std::unique_ptr<CaptureBinding> make_system_capture_binding() { return std::make_unique<NoDisplayCapture>(); }

}  // namespace tuvimo::platform
