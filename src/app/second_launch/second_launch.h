#pragma once
// A later start of the executable, handed over by the single-instance service: its launch
// switches become events, and `main` comes forward unless only window-less actions were asked.

#include <string>
#include <vector>

#include "framework/application.h"

namespace tuvimo::app::second_launch {

// Runs on the main thread after the deep-link service has looked at the same arguments. The
// working folder is handed over but not used.
void on_second_instance(framework::Application& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace tuvimo::app::second_launch
