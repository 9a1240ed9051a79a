// The shell's sound output on PulseAudio (a float32 stream on the default sink with a short
// buffer, fed by our queue mixer) and MP3 decoding with libmpg123, one handle per sound.

#include <mpg123.h>
#include <pulse/pulseaudio.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio_output.h"

namespace tuvimo::platform {
namespace {

constexpr std::size_t kFileBuffer = 8192;
constexpr auto kConnectTimeout = std::chrono::seconds(3);

class StdioSoundFile final : public SoundFile {
 public:
  explicit StdioSoundFile(std::FILE* file) : file(file) { std::setvbuf(file, buffer, _IOFBF, sizeof buffer); }
  ~StdioSoundFile() override {
    if (file) std::fclose(file);
  }
  std::FILE* file;

 private:
  char buffer[kFileBuffer];
};

mpg123_ssize_t read_file(void* handle, void* into, size_t bytes) {
  auto* file = static_cast<StdioSoundFile*>(handle)->file;
  const size_t got = std::fread(into, 1, bytes, file);
  return got == 0 && std::ferror(file) ? -1 : static_cast<mpg123_ssize_t>(got);
}

off_t seek_file(void* handle, off_t offset, int whence) {
  auto* file = static_cast<StdioSoundFile*>(handle)->file;
  if (fseeko(file, offset, whence) != 0) return -1;
  return ftello(file);
}

class Mpg123Source final : public SoundSource {
 public:
  Mpg123Source(mpg123_handle* handle, std::unique_ptr<SoundFile> file) : handle_(handle), file_(std::move(file)) {}
  ~Mpg123Source() override {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
  std::size_t read(float* frames, std::size_t count) override {
    constexpr std::size_t kFrameBytes = sizeof(float) * kOutputChannels;
    auto* out = reinterpret_cast<unsigned char*>(frames);
    std::size_t filled = 0;
    const std::size_t want = count * kFrameBytes;
    while (!ended_ && filled < want) {
      size_t done = 0;
      const int result = mpg123_read(handle_, out + filled, want - filled, &done);
      filled += done;
      if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
      if (result != MPG123_OK || done == 0) ended_ = true;
    }
    return filled / kFrameBytes;
  }

 private:
  mpg123_handle* handle_;
  std::unique_ptr<SoundFile> file_;
  bool ended_ = false;
};

class PulseStream final : public AudioOutputStream {
 public:
  ~PulseStream() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      // What is still buffered goes at once: the ring stops when it is told to.
      if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  std::expected<void, std::string> open() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected(std::string("pa_threaded_mainloop_new failed"));
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tuvimo");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tuvimo", props);
    pa_proplist_free(props);
    if (!context_) return std::unexpected(std::string("pa_context_new failed"));
    pa_context_set_state_callback(context_, &PulseStream::signal, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return std::unexpected(std::string("pa_context_connect: ") + pa_strerror(pa_context_errno(context_)));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return std::unexpected(std::string("pa_threaded_mainloop_start failed"));

    pa_threaded_mainloop_lock(loop_);
    auto ready = wait_ready();
    pa_threaded_mainloop_unlock(loop_);
    return ready;
  }

  std::expected<std::unique_ptr<PlaybackQueue>, std::string> create_queue() override { return mixer_.create_queue(); }

 private:
  static void signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0); }
  static void signal_stream(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
  }
  static void on_write(pa_stream* stream, size_t bytes, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    void* data = nullptr;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
    const std::size_t frames = bytes / (sizeof(float) * kOutputChannels);
    me->mixer_.render(static_cast<float*>(data), frames);
    pa_stream_write(stream, data, frames * sizeof(float) * kOutputChannels, nullptr, 0, PA_SEEK_RELATIVE);
  }

  // With the main loop locked.
  std::expected<void, std::string> wait_ready() {
    const auto until = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(std::string("no sound server"));
      if (std::chrono::steady_clock::now() > until) return std::unexpected(std::string("the sound server did not answer"));
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kOutputRate, kOutputChannels};
    stream_ = pa_stream_new(context_, "Tuvimo ring", &spec, nullptr);
    if (!stream_) return std::unexpected(std::string("pa_stream_new failed"));
    pa_stream_set_state_callback(stream_, &PulseStream::signal_stream, this);
    pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
    // About 40 ms of buffer: a volume change is heard promptly.
    const std::uint32_t bytes_per_ms = kOutputRate / 1000 * kOutputChannels * sizeof(float);
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), 40 * bytes_per_ms, static_cast<std::uint32_t>(-1),
                        10 * bytes_per_ms, static_cast<std::uint32_t>(-1)};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      return std::unexpected(std::string("no default output: ") + pa_strerror(pa_context_errno(context_)));
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(std::string("no default output"));
      if (std::chrono::steady_clock::now() > until) return std::unexpected(std::string("the sound server did not answer"));
      pa_threaded_mainloop_wait(loop_);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  QueueMixer mixer_;
};

class SystemAudioOutput final : public AudioOutput {
 public:
  std::expected<std::unique_ptr<AudioOutputStream>, std::string> open_default_stream() override {
    auto stream = std::make_unique<PulseStream>();
    if (auto opened = stream->open(); !opened) return std::unexpected(std::move(opened.error()));
    return stream;
  }

  std::expected<std::unique_ptr<SoundFile>, std::string> open_file(const std::string& path) override {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      const int error = errno;
      return std::unexpected(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
    }
    return std::make_unique<StdioSoundFile>(file);
  }

  std::expected<std::unique_ptr<SoundSource>, std::string> decode(std::unique_ptr<SoundFile> file) override {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    auto* stdio = dynamic_cast<StdioSoundFile*>(file.get());
    if (!stdio) return std::unexpected(std::string("not a sound file"));
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return std::unexpected(std::string(mpg123_plain_strerror(error)));
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, kOutputRate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(handle, read_file, seek_file, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, stdio) != MPG123_OK ||
        mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
      std::string reason = mpg123_strerror(handle);
      mpg123_delete(handle);
      return std::unexpected(std::move(reason));
    }
    return std::make_unique<Mpg123Source>(handle, std::move(file));
  }
};

}  // namespace

std::unique_ptr<AudioOutput> make_system_audio_output() { return std::make_unique<SystemAudioOutput>(); }

}  // namespace tuvimo::platform
