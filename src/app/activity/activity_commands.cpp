#include "app/activity/activity_commands.h"

#include <cstdlib>
#include <memory>

#include "game_detection/detector.h"

namespace tuvimo::app::activity {
namespace {

// The music-search service; test builds may point it at a loopback stub.
constexpr const char* kArtworkSearchBase = "https://itunes.apple.com";

std::string artwork_base(bool& allow_http) {
  allow_http = false;
#ifdef TUVIMO_TEST_BUILD
  if (const char* base = std::getenv("TUVIMO_TEST_ARTWORK_BASE"); base && *base) {
    allow_http = true;
    return base;
  }
#endif
  return kArtworkSearchBase;
}

}  // namespace

game_detection::ActivityDetector& system_activity_detector() {
  static game_detection::ActivityDetector detector = [] {
    static auto processes = platform::make_system_process_list();
    static auto windows = platform::make_system_app_windows();
    static auto media = platform::make_system_media_sessions();
    static game_detection::SystemClock clock;
    bool allow_http = false;
    std::string base = artwork_base(allow_http);
    static auto http = platform::make_system_artwork_http(allow_http);
    return game_detection::ActivityDetector(
        {processes.get(), windows.get(), media.get(), http.get(), &clock, std::move(base)});
  }();
  return detector;
}

commands::Reply get_current_game_command(const commands::GetCurrentGameArgs& args, framework::Invocation& invocation,
                                         commands::CommandServices& services) {
  if (!services.activity) return std::unexpected(commands::not_available(invocation.command));
  return framework::json_text(game_detection::activities_json(services.activity->detect_activities(args.custom)));
}

commands::Reply get_running_apps_command(const commands::NoArgs&, framework::Invocation& invocation,
                                         commands::CommandServices& services) {
  if (!services.activity) return std::unexpected(commands::not_available(invocation.command));
  return framework::json_text(game_detection::running_apps_json(services.activity->list_running_apps()));
}

commands::Reply get_smtc_health_command(const commands::NoArgs&, framework::Invocation& invocation,
                                        commands::CommandServices& services) {
  if (!services.activity) return std::unexpected(commands::not_available(invocation.command));
  return framework::json_text(game_detection::smtc_health_json(services.activity->health()));
}

}  // namespace tuvimo::app::activity
