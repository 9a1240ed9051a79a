#pragma once
// The notification server's signals that name an id we have not recorded yet. Notify answers on
// the thread that sent the notification while the signals are heard on the main thread, so a
// click that comes right after the answer can reach the main thread before the sending thread has
// recorded the id. Such a signal waits while a Notify is under way; when that call records its
// id, the signals for it are handed on in the order they came, ahead of any later one. Signals
// still waiting when no Notify is under way were for other programs' notifications and go.
// Not locked itself: its owner calls it under the lock that guards the recorded ids.

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tuvimo::platform {

struct NotificationSignal {
  enum class Kind { action, reply, token, closed };
  Kind kind = Kind::action;
  unsigned id = 0;
  std::string text;  // the action key, the reply or the token
};

class NotificationSignalQueue {
 public:
  static constexpr std::size_t kMaxWaiting = 64;

  // A Notify call is under way.
  void begin_show() { ++showing_; }

  // A signal for an id not recorded: it waits if a Notify is under way (answers true), else it
  // is not ours and goes.
  bool wait(NotificationSignal signal);

  // A Notify call ended, with the id it recorded if it succeeded. Answers whether signals for that
  // id are now ready to be taken.
  bool end_show(std::optional<unsigned> id);

  // The ready signals for a recorded id, oldest first, then `current` if given.
  std::vector<NotificationSignal> take(unsigned id, std::optional<NotificationSignal> current = std::nullopt);

 private:
  int showing_ = 0;
  std::deque<NotificationSignal> waiting_;
  std::map<unsigned, std::vector<NotificationSignal>> ready_;
};

}  // namespace tuvimo::platform
