#pragma once
// One running instance per user, application id and data folder. A later start hands its whole
// command line and working folder to the running instance and ends with exit code 0, before any
// window exists.
//
// The instance holds an exclusive lock on "<name>.lock" and listens on "<name>.sock" in the
// user's runtime folder; both live as long as the process. A hand-over is one message on the
// socket (a 4-byte big-endian length, then a JSON object {"args": […], "cwd": "…"}), answered by
// one byte once it has been read.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.h"
#include "framework/services/second_start_message.h"

namespace tuvimo::framework::services {

using SecondStartCallback =
    std::function<void(Application& app, const std::vector<std::string>& arguments, const std::string& working_folder)>;

PluginSetup make_single_instance_service(SecondStartCallback callback);

// Steps that other services run on a later start's arguments before the program's callback (the
// deep-link service); in registration order.
void add_second_start_step(std::function<void(Application&, const std::vector<std::string>&)> step);


inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;

// "<identifier>-<16 hex digits of the data folder's hash>": instances with other data folders
// (other profiles) do not meet.
std::string instance_name(std::string_view identifier, std::string_view data_folder);

}  // namespace tuvimo::framework::services
