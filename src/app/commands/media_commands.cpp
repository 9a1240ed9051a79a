#include "app/commands/media_commands.h"

#include <utility>

#include "media/media_files.h"

namespace tuvimo::app::commands {
namespace {

using media::Result;

// The feature, or the command's "not available" answer when it is not wired.
media::MediaFiles* feature(const framework::Invocation& invocation, CommandServices& services, Reply& refusal) {
  if (!services.media_files || !services.runtime) refusal = std::unexpected(not_available(invocation.command));
  return services.media_files;
}

template <class T>
Reply as_reply(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_same_v<T, void>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *result ? Json(**result) : Json(nullptr);
  } else {
    return Json(std::move(*result));
  }
}

// Runs the work on the pool for blocking work and answers from there.
template <class F>
Reply on_pool(framework::Invocation& invocation, CommandServices& services, F work) {
  Reply refusal;
  media::MediaFiles* files = feature(invocation, services, refusal);
  if (!files) return refusal;
  services.runtime->spawn_blocking(
      [responder = std::move(invocation.responder), files, runtime = services.runtime, work = std::move(work)]() mutable {
        Reply reply;
        try {
          reply = work(*files, *runtime);
        } catch (const std::exception& e) {
          reply = std::unexpected(std::string("background task failed: ") + e.what());
        }
        if (responder) (void)responder->reply(std::move(reply));
      });
  return Json(nullptr);  // answered by the pool job
}

// The channel's sink: pieces in order, the end mark once the read is over.
struct ChannelSink {
  std::shared_ptr<framework::Channel> channel;
  media::ChunkSink sink;
  explicit ChannelSink(const std::optional<std::shared_ptr<framework::Channel>>& c) : channel(c.value_or(nullptr)) {
    if (channel) sink = [ch = channel](std::span<const std::uint8_t> piece) { return ch->send_bytes(piece); };
  }
  const media::ChunkSink* get() const { return channel ? &sink : nullptr; }
  ~ChannelSink() {
    if (channel) channel->close();
  }
};

}  // namespace

Reply media_cache_has(const MediaCacheKeyArgs& args, framework::Invocation& invocation, CommandServices& services) {
  Reply refusal;
  auto* files = feature(invocation, services, refusal);
  if (!files) return refusal;
  return as_reply(files->cache_has(args.file_name));
}

Reply media_cache_get_path(const MediaCacheKeyArgs& args, framework::Invocation& invocation, CommandServices& services) {
  Reply refusal;
  auto* files = feature(invocation, services, refusal);
  if (!files) return refusal;
  return as_reply(files->cache_get_path(args.file_name));
}

Reply check_downloaded_file(const FileNameArgs& args, framework::Invocation& invocation, CommandServices& services) {
  Reply refusal;
  auto* files = feature(invocation, services, refusal);
  if (!files) return refusal;
  return as_reply(files->check_downloaded_file(args.file_name));
}

Reply media_cache_set(MediaCacheSetArgs& args, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services, [name = std::move(args.file_name), data = std::move(args.data)](
                                           media::MediaFiles& files, framework::Runtime&) {
    return as_reply(files.write_cached_file(name, data));
  });
}

Reply media_cache_delete(const MediaCacheKeyArgs& args, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services, [name = args.file_name](media::MediaFiles& files, framework::Runtime&) {
    return as_reply(files.cache_delete(name));
  });
}

Reply media_cache_clear(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services,
                 [](media::MediaFiles& files, framework::Runtime&) { return as_reply(files.cache_clear()); });
}

Reply media_cache_get_stats(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services, [](media::MediaFiles& files, framework::Runtime&) -> Reply {
    auto stats = files.cache_stats();
    if (!stats) return std::unexpected(std::move(stats.error()));
    Json list = Json::array();
    for (const auto& file : stats->files) list.push_back({{"fileName", file.file_name}, {"size", file.size}});
    return Json{{"totalSize", stats->total_size}, {"fileCount", stats->files.size()}, {"files", std::move(list)},
                {"path", stats->path}};
  });
}

Reply media_cache_fetch_and_save(const MediaCacheFetchAndSaveArgs& args, framework::Invocation& invocation,
                                 CommandServices& services) {
  return on_pool(invocation, services, [name = args.file_name, url = args.url](media::MediaFiles& files, framework::Runtime&) {
    return as_reply(files.fetch_and_save(name, url));
  });
}

Reply download_file_from_url(const DownloadFileFromUrlArgs& args, framework::Invocation& invocation,
                             CommandServices& services) {
  return on_pool(invocation, services, [name = args.file_name, url = args.url](media::MediaFiles& files, framework::Runtime&) {
    return as_reply(files.download_from_url(url, name));
  });
}

Reply read_media_file(const ReadMediaFileArgs& args, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services, [name = args.file_name, channel = args.channel](
                                           media::MediaFiles& files, framework::Runtime&) -> Reply {
    ChannelSink sink(channel);
    auto read = files.read_media_file(name, sink.get());
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return Json(nullptr);
    Json answer = Json::object();
    if (!sink.get()) answer["data"] = bytes_json((*read)->data);
    answer["mime_type"] = std::string((*read)->mime_type);
    return answer;
  });
}

Reply read_dropped_file(const ReadDroppedFileArgs& args, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services, [label = invocation.window_label, path = args.file_path, channel = args.channel](
                                           media::MediaFiles& files, framework::Runtime&) -> Reply {
    ChannelSink sink(channel);
    auto read = files.read_dropped_file(label, path, sink.get());
    if (!read) return std::unexpected(std::move(read.error()));
    Json answer = {{"name", read->name}};
    if (!sink.get()) answer["data"] = bytes_json(read->data);
    answer["mime_type"] = std::string(read->mime_type);
    return answer;
  });
}

Reply save_file_to_downloads(SaveFileToDownloadsArgs& args, framework::Invocation& invocation, CommandServices& services) {
  return on_pool(invocation, services, [name = std::move(args.file_name), data = std::move(args.file_data)](
                                           media::MediaFiles& files, framework::Runtime&) {
    return as_reply(files.save_file_to_downloads(name, data));
  });
}

Reply reveal_in_folder(const RevealInFolderArgs& args, framework::Invocation& invocation, CommandServices& services) {
  Reply refusal;
  auto* files = feature(invocation, services, refusal);
  if (!files) return refusal;
  return as_reply(files->reveal_in_folder(args.path));
}

Reply open_downloads_folder(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  Reply refusal;
  auto* files = feature(invocation, services, refusal);
  if (!files) return refusal;
  return as_reply(files->open_downloads_folder());
}

}  // namespace tuvimo::app::commands
