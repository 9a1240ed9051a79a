// Loopback capture on PulseAudio (or PipeWire's PulseAudio server). Each chosen sink input gets a
// record stream on its sink's monitor restricted to that input, so nothing about what the user
// hears changes and nothing is left behind after a crash. A sink-input subscription follows the
// clients that start and stop playing. Read callbacks queue the samples and wake the capture
// thread through an eventfd; each packet mixes what the streams have gathered.

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/audio_loopback.h"
#include "platform/process_list.h"

namespace tuvimo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A packet never holds more than this many frames.
constexpr std::uint32_t kMaxPacketFrames = 96000;
// A stream that delivered within this time counts as playing: the mix waits for it (a loaded
// machine delivers late now and then, and padding a late stream would be heard as a click).
constexpr auto kActiveWindow = std::chrono::milliseconds(250);
// How far the mix may run behind the fullest stream before the lagging ones are padded.
constexpr std::size_t kMaxLagFrames = 11025;
// About 20 ms per read. The server asks the sink for half of it as its block and hands every
// stream each block at once, so while no other client asks for less this sets how often the sink
// renders and libpulse's thread wakes; 10 ms doubled both (measured beside a parec asking for
// 40 ms) for no gain in onset: a block reaches the monitor as it is rendered, ahead of its sound.
constexpr std::uint32_t kFragmentBytes = 3528;
// The capture thread is woken once the mix holds about 40 ms: the server hands each stream its
// sink's blocks as they are played (10 ms or less while another client asks for short ones), and
// waking, mixing and sending an event per block costs far more than the audio itself. Each event
// also costs the shell's main and engine IO threads a fixed share beside its bytes; 40 ms keeps
// the capture within the 60 ms it may lag behind the sound, with room for a late wake-up.
constexpr std::size_t kWakeFrames = 1764;
// Fewer frames than that wait at most this long (the last sound before everything pauses).
constexpr auto kHoldLimit = std::chrono::milliseconds(100);

std::string pulse_error(const char* call, int error) { return std::string(call) + " failed: " + pa_strerror(error); }

class PulseCapture final : public LoopbackCapture {
 public:
  // `listing`: open no stream, only note the marked clients.
  explicit PulseCapture(LoopbackSpec spec, bool listing = false) : spec_(std::move(spec)), listing_(listing) {}
  ~PulseCapture() override { stop(); }

  std::expected<void, std::string> open(std::chrono::milliseconds connect_timeout) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return std::unexpected(std::string("eventfd failed: ") + std::strerror(errno));
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected(std::string("pa_threaded_mainloop_new failed"));
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tuvimo loopback");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tuvimo loopback", props);
    pa_proplist_free(props);
    if (!context_) return std::unexpected(std::string("pa_context_new failed"));
    pa_context_set_state_callback(context_, &PulseCapture::on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return std::unexpected(pulse_error("pa_context_connect", pa_context_errno(context_)));
    }
    // Each request after the connection has as long as the connection had.
    operation_limit_ = connect_timeout;
    if (pa_threaded_mainloop_start(loop_) < 0) return std::unexpected(std::string("pa_threaded_mainloop_start failed"));
    started_ = true;

    {
      std::unique_lock lock(state_mutex_);
      const bool settled = state_changed_.wait_for(lock, connect_timeout, [this] {
        return context_state_ == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(context_state_);
      });
      if (!settled) return std::unexpected(std::string("Activation timeout"));
      if (context_state_ != PA_CONTEXT_READY) {
        return std::unexpected(pulse_error("Activation", connect_error_.load()));
      }
    }

    pa_threaded_mainloop_lock(loop_);
    pa_context_set_subscribe_callback(context_, &PulseCapture::on_subscription, this);
    std::expected<void, std::string> listed;
    if (!listing_ && !run_operation(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, &PulseCapture::on_done, this))) {
      listed = std::unexpected(pulse_error("pa_context_subscribe", operation_error()));
    } else if (!run_operation(pa_context_get_sink_input_info_list(context_, &PulseCapture::on_sink_input, this))) {
      listed = std::unexpected(pulse_error("pa_context_get_sink_input_info_list", operation_error()));
    }
    pa_threaded_mainloop_unlock(loop_);
    return listed;
  }

  // The server takes a record stream restricted to one sink input (servers of protocol 13 on).
  bool monitor_streams_work() {
    pa_threaded_mainloop_lock(loop_);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kLoopbackRate, static_cast<std::uint8_t>(kLoopbackChannels)};
    pa_stream* stream = pa_stream_new(context_, "Tuvimo loopback probe", &spec, nullptr);
    const bool ok = stream && pa_stream_set_monitor_stream(stream, 0) == 0;
    if (stream) pa_stream_unref(stream);
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // The clients carrying this capture's marker, as the listing found them.
  const std::vector<std::uint32_t>& marked() const { return marked_; }

  void wake() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  }

  bool wait(std::chrono::milliseconds timeout) override {
    bool holding = false;
    {
      std::lock_guard lock(queue_mutex_);
      for (const auto& [index, source] : sources_) holding = holding || source.queued_frames() > 0;
    }
    pollfd fd{wake_fd_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>((holding ? std::min(timeout, kHoldLimit) : timeout).count()));
    if (ready < 0) return false;
    if (ready == 0) {
      if (!holding) return false;
      std::lock_guard lock(queue_mutex_);
      return mixable_frames(Clock::now()) > 0;
    }
    std::uint64_t count = 0;
    return read(wake_fd_, &count, sizeof count) == sizeof count;
  }

  std::optional<LoopbackPacket> next_packet() override {
    std::lock_guard lock(queue_mutex_);
    std::size_t frames = mixable_frames(Clock::now());
    if (frames == 0) return std::nullopt;
    frames = std::min<std::size_t>(frames, kMaxPacketFrames);

    sum_.assign(frames * 2, 0);
    for (auto& [index, source] : sources_) {
      const std::size_t take = std::min(frames, source.queued_frames()) * 2;
      const std::int16_t* from = source.queue.data() + source.head;
      for (std::size_t i = 0; i < take; ++i) sum_[i] += from[i];
      source.head += take;
      source.compact();
    }
    std::erase_if(sources_, [](const auto& entry) { return entry.second.gone && entry.second.queued_frames() == 0; });
    mix_.resize(frames * 2);
    for (std::size_t i = 0; i < mix_.size(); ++i) {
      mix_[i] = static_cast<std::int16_t>(std::clamp(sum_[i], -32768, 32767));
    }
    return LoopbackPacket{mix_, static_cast<std::uint32_t>(frames), false};
  }

  void stop() override {
    if (loop_) {
      if (started_) pa_threaded_mainloop_lock(loop_);
      for (auto& [index, source] : sources_) drop_stream(source.stream);
      {
        std::lock_guard lock(queue_mutex_);
        sources_.clear();
      }
      if (context_) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
      }
      if (started_) {
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
      }
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    wake_fd_ = -1;
  }

 private:
  struct Source {
    pa_stream* stream = nullptr;
    // Its input has stopped playing: what it still holds is mixed, then it goes.
    bool gone = false;
    std::vector<std::int16_t> queue;
    std::size_t head = 0;  // samples already mixed
    Clock::time_point last_data{};
    std::size_t queued_frames() const { return (queue.size() - head) / 2; }
    void compact() {
      if (head == queue.size()) {
        queue.clear();
        head = 0;
      } else if (head > 65536) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
      }
    }
  };

  // Frames the mix can take now: what every playing stream can give, or all that the fullest one
  // holds once the others lag too far (0: a playing stream has not caught up yet). Queue lock held.
  std::size_t mixable_frames(Clock::time_point now) const {
    std::size_t lead = 0;
    std::size_t in_step = SIZE_MAX;
    for (const auto& [index, source] : sources_) {
      const std::size_t frames = source.queued_frames();
      lead = std::max(lead, frames);
      if (!source.gone && now - source.last_data < kActiveWindow) in_step = std::min(in_step, frames);
    }
    return in_step == SIZE_MAX || lead > kMaxLagFrames ? lead : in_step;
  }

  // Runs an operation to its end, or until the limit: a server may take a request and never
  // answer it. The main loop's lock is held by the caller.
  bool run_operation(pa_operation* operation) {
    if (!operation) return false;
    operation_expired_ = false;
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(operation_limit_).count();
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(limit),
                                                 &PulseCapture::on_operation_limit, this);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
      if (operation_expired_ || !timer) {
        pa_operation_cancel(operation);
        break;
      }
      pa_threaded_mainloop_wait(loop_);
    }
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
  }

  // Why the last operation failed, in the server's words.
  int operation_error() const { return operation_expired_ ? PA_ERR_TIMEOUT : pa_context_errno(context_); }

  static void on_operation_limit(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    capture->operation_expired_ = true;
    pa_threaded_mainloop_signal(capture->loop_, 0);
  }

  static void on_done(pa_context*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseCapture*>(self)->loop_, 0);
  }

  static void on_context_state(pa_context* context, void* data) {
    auto* self = static_cast<PulseCapture*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) self->connect_error_ = pa_context_errno(context);
    {
      std::lock_guard lock(self->state_mutex_);
      self->context_state_ = state;
    }
    self->state_changed_.notify_all();
    // Operations waiting on a dead connection give up.
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* self = static_cast<PulseCapture*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
      case PA_SUBSCRIPTION_EVENT_NEW:
      case PA_SUBSCRIPTION_EVENT_CHANGE:
        // A moved input needs its stream on the new sink's monitor; a new one may be ours to hear.
        if (pa_operation* op = pa_context_get_sink_input_info(context, index, &PulseCapture::on_sink_input, self)) {
          pa_operation_unref(op);
        }
        break;
      case PA_SUBSCRIPTION_EVENT_REMOVE:
        self->forget(index);
        break;
      default:
        break;
    }
  }

  static void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    auto* self = static_cast<PulseCapture*>(data);
    if (eol) {
      pa_threaded_mainloop_signal(self->loop_, 0);
      return;
    }
    if (info) self->consider(*info);
  }

  static std::uint32_t client_pid(const pa_sink_input_info& info) {
    const char* pid_text = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    return pid_text ? static_cast<std::uint32_t>(std::strtoul(pid_text, nullptr, 10)) : 0;
  }

  bool marked(const pa_sink_input_info& info) const {
    if (spec_.marker_key.empty()) return false;
    const char* mark = pa_proplist_gets(info.proplist, spec_.marker_key.c_str());
    return mark && spec_.marker_value == mark;
  }

  bool wanted(const pa_sink_input_info& info) const {
    const std::uint32_t pid = client_pid(info);
    const auto in_tree = [&](std::uint32_t root) { return pid != 0 && in_process_tree(pid, root, parent_process_id); };
    if (spec_.mode == LoopbackMode::Include) return in_tree(spec_.target_pid);
    if (marked(info)) return false;
    return !in_tree(spec_.target_pid) && !(spec_.own_pid != 0 && in_tree(spec_.own_pid));
  }

  void consider(const pa_sink_input_info& info) {
    if (listing_) {
      if (marked(info)) marked_.push_back(client_pid(info));
      return;
    }
    auto known = sink_of_.find(info.index);
    if (known != sink_of_.end() && known->second == info.sink) return;  // already heard there
    if (known != sink_of_.end()) forget(info.index);
    if (!wanted(info)) return;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kLoopbackRate, static_cast<std::uint8_t>(kLoopbackChannels)};
    pa_stream* stream = pa_stream_new(context_, "Tuvimo loopback", &spec, nullptr);
    if (!stream) return;
    if (pa_stream_set_monitor_stream(stream, info.index) < 0) {
      pa_stream_unref(stream);
      return;
    }
    pa_stream_set_read_callback(stream, &PulseCapture::on_read, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = kFragmentBytes;
    if (pa_stream_connect_record(stream, nullptr, &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
      pa_stream_unref(stream);
      return;
    }
    sink_of_[info.index] = info.sink;
    std::lock_guard lock(queue_mutex_);
    Source& source = sources_[info.index];
    source.stream = stream;
    source.gone = false;  // moved: what it held before goes on in order
  }

  void forget(std::uint32_t index) {
    sink_of_.erase(index);
    std::lock_guard lock(queue_mutex_);
    auto it = sources_.find(index);
    if (it == sources_.end()) return;
    drop_stream(it->second.stream);
    it->second.stream = nullptr;
    // Its last sound arrived before the removal: it is still mixed, and the others no longer
    // wait for this one.
    if (it->second.queued_frames() == 0) sources_.erase(it);
    else it->second.gone = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  }

  static void drop_stream(pa_stream* stream) {
    if (!stream) return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseCapture*>(data);
    bool ready = false;
    {
      std::lock_guard lock(self->queue_mutex_);
      Source* source = nullptr;
      for (auto& [index, candidate] : self->sources_) {
        if (candidate.stream == stream) source = &candidate;
      }
      const void* bytes = nullptr;
      std::size_t size = 0;
      // Peek alone tells that nothing is left (a size of 0): each libpulse call checks for a fork
      // with a system call, at every block of every stream.
      while (pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
        // A hole (no data) carries nothing worth sending.
        if (bytes && source) {
          const auto* samples = static_cast<const std::int16_t*>(bytes);
          source->queue.insert(source->queue.end(), samples, samples + size / 2 / 2 * 2);
          source->last_data = Clock::now();
          ready = true;
        }
        pa_stream_drop(stream);
      }
      // The capture thread is woken only when it can mix a wake-up's worth: a stream that runs
      // ahead of the others would otherwise wake it for nothing at each of its reads.
      ready = ready && self->mixable_frames(Clock::now()) >= kWakeFrames;
    }
    if (ready) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(self->wake_fd_, &one, sizeof one);
    }
  }

  LoopbackSpec spec_;
  bool listing_ = false;
  std::vector<std::uint32_t> marked_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
  int wake_fd_ = -1;
  std::chrono::milliseconds operation_limit_{2000};
  bool operation_expired_ = false;  // under the main loop's lock

  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  pa_context_state_t context_state_ = PA_CONTEXT_UNCONNECTED;
  std::atomic<int> connect_error_{PA_ERR_CONNECTIONREFUSED};

  // Main-loop thread only: the sink each heard input plays to.
  std::map<std::uint32_t, std::uint32_t> sink_of_;
  // The streams and what they gathered; the main loop adds, the capture thread mixes.
  std::mutex queue_mutex_;
  std::map<std::uint32_t, Source> sources_;
  std::vector<std::int32_t> sum_;
  std::vector<std::int16_t> mix_;
};

class PulseLoopback final : public AudioLoopback {
 public:
  bool available() override {
    // A capture of nothing: the server must answer and take a monitor-stream request.
    PulseCapture probe(LoopbackSpec{0, LoopbackMode::Include, 0, {}, {}});
    return probe.open(std::chrono::milliseconds(2000)).has_value() && probe.monitor_streams_work();
  }

  std::expected<std::unique_ptr<LoopbackCapture>, std::string> open(const LoopbackSpec& spec,
                                                                   std::chrono::milliseconds connect_timeout) override {
    auto capture = std::make_unique<PulseCapture>(spec);
    if (auto opened = capture->open(connect_timeout); !opened) return std::unexpected(std::move(opened.error()));
    return capture;
  }

  std::vector<std::uint32_t> marked_players(const std::string& key, const std::string& value) override {
    PulseCapture listing(LoopbackSpec{0, LoopbackMode::Exclude, 0, key, value}, true);
    if (!listing.open(std::chrono::milliseconds(2000))) return {};
    std::vector<std::uint32_t> pids = listing.marked();
    listing.stop();
    return pids;
  }
};

}  // namespace

void mark_sound_clients(const std::string& key) {
  // libpulse adds the properties named in PULSE_PROP to every client it connects.
  std::string props = key + "=" + std::to_string(getpid());
  if (const char* existing = std::getenv("PULSE_PROP"); existing && *existing) props = std::string(existing) + " " + props;
  setenv("PULSE_PROP", props.c_str(), 1);
}


std::unique_ptr<AudioLoopback> make_system_audio_loopback() { return std::make_unique<PulseLoopback>(); }

}  // namespace tuvimo::platform
