#pragma once
// An unrecoverable internal error of the shell's own code (a failed internal check). When one
// escapes and ends the process, its crash report records the message and where it was raised.

#include <source_location>
#include <stdexcept>
#include <string>

namespace tuvimo::app::crash {

class InternalError : public std::runtime_error {
 public:
  explicit InternalError(const std::string& message, std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

}  // namespace tuvimo::app::crash
