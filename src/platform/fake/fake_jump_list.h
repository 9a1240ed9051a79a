#pragma once
// Jump list for tests: a chosen slot count, the committed lists in order, a failure or a throw
// on the next commit.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/jump_list.h"

namespace tuvimo::platform::fake {

class RecordingJumpList final : public JumpList {
 public:
  std::size_t slots = 10;
  std::vector<std::vector<JumpListEntry>> commits;
  std::string fail_next;   // non-empty: the next commit answers it
  bool throw_next = false; // the next commit throws, as a broken build would

  std::size_t slot_count() override { return slots; }
  std::expected<void, std::string> commit(std::span<const JumpListEntry> entries) override {
    if (throw_next) {
      throw_next = false;
      throw std::runtime_error("broken");
    }
    if (!fail_next.empty()) return std::unexpected(std::exchange(fail_next, {}));
    commits.emplace_back(entries.begin(), entries.end());
    return {};
  }
};

}  // namespace tuvimo::platform::fake
