#include "app/crash/crash_commands.h"

#include "app/crash/crash_store.h"

namespace tuvimo::app::crash {

commands::Reply take_crash_reports_command(const commands::NoArgs&, framework::Invocation&,
                                           commands::CommandServices& services) {
  std::optional<std::filesystem::path> folder;
  if (services.crash_report_folder) folder = services.crash_report_folder();
  framework::Json answer = framework::Json::array();
  for (const CrashReport& report : take_crash_reports(folder)) answer.push_back(to_json(report));
  return answer;
}

}  // namespace tuvimo::app::crash
