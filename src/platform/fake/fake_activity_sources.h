#pragma once
// Scriptable doubles of the sources activity detection reads: processes, windows, media sessions
// and the music-search service.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/app_windows.h"
#include "platform/artwork_http.h"
#include "platform/media_session.h"
#include "platform/process_list.h"

namespace tuvimo::platform::fake {

class FakeProcessList final : public ProcessList {
 public:
  std::vector<ProcessEntry> processes;
  std::vector<ProcessEntry> snapshot() override { return processes; }
};

class FakeAppWindows final : public AppWindows {
 public:
  std::vector<TopWindow> windows;
  std::map<std::string, std::string> icons;  // by executable path
  std::map<std::uint32_t, std::string> process_icons;  // by process, before the path's
  int icon_reads = 0;
  std::vector<TopWindow> visible_windows() override { return windows; }
  std::optional<std::string> icon_png_base64(const std::string& exe_path, std::uint32_t pid) override {
    ++icon_reads;
    if (auto own = process_icons.find(pid); own != process_icons.end()) return own->second;
    auto it = icons.find(exe_path);
    return it == icons.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

class FakeArtworkHttp final : public ArtworkHttp {
 public:
  std::function<std::optional<std::string>(const std::string& url)> answer;
  std::vector<std::string> urls;
  std::optional<std::string> get(const std::string& url, std::chrono::milliseconds) override {
    urls.push_back(url);
    return answer ? answer(url) : std::nullopt;
  }
};

class FakeThumbnail final : public MediaThumbnail {
 public:
  explicit FakeThumbnail(std::vector<std::uint8_t> bytes, std::optional<std::uint64_t> reported = std::nullopt)
      : bytes_(std::move(bytes)), reported_(reported) {}
  int reads = 0;
  std::optional<std::uint64_t> size() override { return reported_ ? *reported_ : bytes_.size(); }
  std::optional<std::vector<std::uint8_t>> read(std::uint64_t) override {
    ++reads;
    return bytes_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<std::uint64_t> reported_;
};

// One session; every field is read as set, a missing one as a failed read.
class FakeMediaSession final : public MediaSession {
 public:
  std::optional<std::string> id;
  std::optional<int> status = 4;
  std::optional<MediaTimeline> timeline_value = MediaTimeline{};
  std::optional<MediaProperties> properties;
  std::atomic<int> property_reads{0};

  std::expected<std::string, MediaError> source_app_id() override {
    if (!id) return std::unexpected(MediaError{0x80004005, "no id"});
    return *id;
  }
  std::expected<int, MediaError> playback_status() override {
    if (!status) return std::unexpected(MediaError{0x80004005, "no status"});
    return *status;
  }
  std::expected<MediaTimeline, MediaError> timeline() override {
    if (!timeline_value) return std::unexpected(MediaError{0x80004005, "no timeline"});
    return *timeline_value;
  }
  std::optional<MediaProperties> media_properties() override {
    ++property_reads;
    return properties;
  }
};

class FakeMediaManager final : public MediaSessionManager {
 public:
  std::shared_ptr<MediaSession> current;
  std::vector<std::shared_ptr<MediaSession>> all;
  std::optional<MediaError> sessions_error;
  int session_lists = 0;
  std::expected<std::shared_ptr<MediaSession>, MediaError> current_session() override { return current; }
  std::expected<std::vector<std::shared_ptr<MediaSession>>, MediaError> sessions() override {
    ++session_lists;
    if (sessions_error) return std::unexpected(*sessions_error);
    return all;
  }
};

// The request completes at once with `final_status`, or never when `completes` is false.
class FakeMediaSessions final : public MediaSessions {
 public:
  std::shared_ptr<FakeMediaManager> manager = std::make_shared<FakeMediaManager>();
  std::optional<MediaError> init_error;
  std::optional<MediaError> request_error;
  bool completes = true;
  int final_status = 1;
  std::atomic<int> requests{0};

  std::expected<void, MediaError> init_thread() override {
    if (init_error) return std::unexpected(*init_error);
    return {};
  }
  std::expected<std::unique_ptr<ManagerRequest>, MediaError> request_manager() override {
    ++requests;
    if (request_error) return std::unexpected(*request_error);
    return std::make_unique<Request>(*this);
  }

 private:
  class Request final : public ManagerRequest {
   public:
    explicit Request(FakeMediaSessions& owner) : owner_(owner) {}
    std::expected<void, MediaError> on_completed(std::function<void()> done) override {
      if (owner_.completes) done();
      return {};
    }
    std::optional<int> status() override { return owner_.completes ? owner_.final_status : 0; }
    std::expected<std::shared_ptr<MediaSessionManager>, MediaError> results() override { return owner_.manager; }

   private:
    FakeMediaSessions& owner_;
  };
};

}  // namespace tuvimo::platform::fake
