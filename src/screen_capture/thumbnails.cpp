#include "screen_capture/thumbnails.h"

#include <cstdio>
#include <thread>

#include "screen_capture/capture_session.h"
#include "screen_capture/frame_handler.h"
#include "screen_capture/strips.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

using platform::CaptureToggle;

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Halves RGBA rows by 2 × 2 averages into `out`; the last odd row or column is dropped.
void halve(std::span<const std::uint8_t> in, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out) {
  const std::uint32_t ow = w / 2, oh = h / 2;
  out.resize(std::size_t{ow} * oh * 4);
  for (std::uint32_t y = 0; y < oh; ++y) {
    const std::uint8_t* a = in.data() + std::size_t{2 * y} * w * 4;
    const std::uint8_t* b = a + std::size_t{w} * 4;
    std::uint8_t* d = out.data() + std::size_t{y} * ow * 4;
    for (std::uint32_t x = 0; x < ow * 4; x += 4) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        d[x + c] = static_cast<std::uint8_t>((a[2 * x + c] + a[2 * x + 4 + c] + b[2 * x + c] + b[2 * x + 4 + c] + 2) / 4);
      }
    }
  }
}

const char* format_name(platform::PixelLayout layout) {
  return layout == platform::PixelLayout::Rgba ? "Rgba8" : "Bgra8";
}

}  // namespace

ThumbnailResult::Sender::Sender(std::shared_ptr<ThumbnailResult> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex_);
  ++channel_->senders_;
}

ThumbnailResult::Sender::~Sender() {
  std::lock_guard lock(channel_->mutex_);
  --channel_->senders_;
  channel_->changed_.notify_all();
}

void ThumbnailResult::Sender::send(std::vector<std::uint8_t> jpeg) {
  std::lock_guard lock(channel_->mutex_);
  if (!channel_->jpeg_) channel_->jpeg_ = std::move(jpeg);
  channel_->changed_.notify_all();
}

std::optional<std::vector<std::uint8_t>> ThumbnailResult::receive_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return jpeg_.has_value() || senders_ == 0; });
  return std::exchange(jpeg_, std::nullopt);
}

void ThumbnailFrameHandler::on_frame(const platform::CaptureFrame& frame, platform::CaptureControl& control) {
  auto result = std::move(result_);
  if (!result) {
    control.request_stop();
    return;
  }
  print_line("[ScreenCapture] Превью: кадр " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
             ", формат " + format_name(frame.layout));
  auto jpeg = encode(frame);
  if (jpeg) {
    result->send(std::move(*jpeg));
  } else {
    print_line("[ScreenCapture] Превью: ошибка кодирования кадра: " + jpeg.error());
  }
  result.reset();  // closes this end of the channel
  control.request_stop();
}

std::expected<std::vector<std::uint8_t>, std::string> ThumbnailFrameHandler::encode(const platform::CaptureFrame& frame) {
  if (frame.width == 0 || frame.height == 0) return std::unexpected(std::string("Пустой кадр"));
  if (!frame.read_error.empty()) return std::unexpected(std::string(frame.read_error));
  const OutputSize out = thumbnail_size(frame.width, frame.height);
  auto packed = pack_frame(frame, pack_buffer_);
  if (!packed) return std::unexpected(std::move(packed.error()));
  // A large frame is first halved by plain averages while it stays at least the thumbnail's width:
  // the resampler on the (lower-priority) pool then has little left to do, so a big monitor's
  // preview comes in time on a busy machine too.
  std::span<const std::uint8_t> source = *packed;
  std::uint32_t w = frame.width, h = frame.height;
  while (w >= 2 * 480 && h >= 2) {
    halve(source, w, h, halved_[halved_index_]);
    source = halved_[halved_index_];
    halved_index_ ^= 1;
    w /= 2;
    h /= 2;
  }
  const std::vector<Band> bands = partition_strips(out.height, 1);
  StripScaler scaler(false);
  WorkerPool* pool = pool_;
  try {
    if (!pool) pool = &capture_worker_pool();
  } catch (const std::exception& err) {
    return std::unexpected(std::string(err.what()));
  }
  auto encoded = scale_and_encode_strips(source, w, h, out.width, out.height, 82, bands, scaler, *pool);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  if (encoded->strips.empty()) return std::unexpected(std::string("Кадр не закодирован"));
  return std::move(encoded->strips.front().jpeg);
}

std::atomic<std::uint64_t>& thumbnail_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

std::vector<platform::CaptureOptions> thumbnail_settings_variants(platform::CaptureTarget item) {
  const std::pair<CaptureToggle, CaptureToggle> tries[] = {
      {CaptureToggle::Off, CaptureToggle::Off},
      {CaptureToggle::SystemDefault, CaptureToggle::SystemDefault},
      {CaptureToggle::SystemDefault, CaptureToggle::Off},
  };
  std::vector<platform::CaptureOptions> out;
  for (auto [cursor, border] : tries) {
    platform::CaptureOptions o;
    o.item = item;
    o.cursor = cursor;
    o.border = border;
    o.min_update_interval.reset();
    out.push_back(o);
  }
  return out;
}

std::string jpeg_data_url(const std::vector<std::uint8_t>& jpeg) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/jpeg;base64,";
  out.reserve(out.size() + (jpeg.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= jpeg.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{jpeg[i]} << 16 | std::uint32_t{jpeg[i + 1]} << 8 | jpeg[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = jpeg.size() - i; rest > 0) {
    const std::uint32_t v = std::uint32_t{jpeg[i]} << 16 | (rest == 2 ? std::uint32_t{jpeg[i + 1]} << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

void render_capture_thumbnails(ThumbnailRun run) {
  for (const CaptureSource& source : run.sources) {
    // 1. A newer prefetch took over: stop without the done event.
    if (run.current->load() != run.generation) return;
    // 2. The source.
    auto target = resolve_capture_source(*run.binding, source.id);
    if (!target) {
      print_line("[ScreenCapture] Источник " + source.id + " не разрешён: " + target.error());
      continue;
    }
    // 3, 4. Up to three tries, each with its own sender of the result.
    auto result = std::make_shared<ThumbnailResult>();
    auto own_sender = std::make_unique<ThumbnailResult::Sender>(result);
    std::string last_error;
    std::unique_ptr<platform::RunningCapture> capture;
    for (const platform::CaptureOptions& options : thumbnail_settings_variants(*target)) {
      auto sender = std::make_shared<std::unique_ptr<ThumbnailResult::Sender>>(std::make_unique<ThumbnailResult::Sender>(result));
      WorkerPool* pool = run.pool;
      auto started = run.binding->start(options, [sender, pool]() -> std::unique_ptr<platform::CaptureFrameHandler> {
        return std::make_unique<ThumbnailFrameHandler>(std::move(*sender), pool);
      });
      if (started) {
        capture = std::move(*started);
        break;
      }
      last_error = started.error();
      print_line("[ScreenCapture] Вариант настроек не принят: " + last_error);
    }
    // 5. From here only the running capture's handler holds a sender.
    own_sender.reset();
    // 6.
    if (!capture) {
      print_line("[ScreenCapture] Превью " + source.id + " не запустилось: " + last_error);
      continue;
    }
    // 7. The first JPEG, until the deadline.
    auto jpeg = result->receive_until(std::chrono::steady_clock::now() + kThumbnailFrameTimeout);
    if (!jpeg) print_line("[ScreenCapture] Превью " + source.id + ": кадр не пришёл за 900ms");
    // 8. Stopped and joined before the next source, whether or not a JPEG came.
    capture->halt();
    capture->stop();
    capture.reset();
    // 9.
    if (jpeg && run.emit) {
      framework::Json payload = framework::Json::object();
      payload["id"] = source.id;
      payload["thumbnail"] = jpeg_data_url(*jpeg);
      run.emit(kThumbnailEvent, std::move(payload));
    }
  }
  if (run.emit) run.emit(kThumbnailsDoneEvent, nullptr);
}

void prefetch_capture_thumbnails(platform::CaptureBinding& binding, std::vector<CaptureSource> sources,
                                 EmitCaptureEvent emit) {
  ThumbnailRun run;
  run.emit = std::move(emit);
  run.sources = std::move(sources);
  run.binding = &binding;
  run.generation = ++thumbnail_generation();
  try {
    std::thread(render_capture_thumbnails, std::move(run)).detach();
  } catch (const std::system_error& err) {
    print_line(std::string("[ScreenCapture] Не удалось запустить поток превью: ") + err.what());
  }
}

}  // namespace tuvimo::screen_capture
