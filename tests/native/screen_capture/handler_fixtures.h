#pragma once
// A clock the test moves, a channel that records packets (or refuses them), a control that counts
// stop requests, and frames to feed the live frame handler.

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/ipc/invocation.h"
#include "platform/capture_binding.h"
#include "platform/fake/fake_capture_binding.h"

namespace tuvimo::screen_capture::testing {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// The first two reads of a frame (arrival and start of the work) give the frame's time; later
// reads give that time plus the frame's work.
struct FakeClock {
  TimePoint base = TimePoint{} + 1000h;
  TimePoint at = base;
  std::chrono::nanoseconds work{0};
  int reads = 0;
  void frame(TimePoint t, std::chrono::nanoseconds work_time = 0ns) {
    at = t;
    work = work_time;
    reads = 0;
  }
  TimePoint read() { return ++reads <= 2 ? at : at + work; }
};

struct Packet {
  std::uint32_t count = 0, width = 0, height = 0, sequence = 0;
  struct Strip {
    std::uint32_t y = 0, rows = 0, length = 0;
  };
  std::vector<Strip> strips;
  std::size_t bytes = 0;
};

inline std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

inline Packet parse_packet(std::span<const std::uint8_t> m) {
  Packet p;
  p.bytes = m.size();
  if (m.size() < 20 || le32(m.data()) != 0x54564A32) return p;
  p.count = le32(&m[4]);
  p.width = le32(&m[8]);
  p.height = le32(&m[12]);
  p.sequence = le32(&m[16]);
  for (std::uint32_t i = 0; i < p.count && 20 + 12 * (i + 1) <= m.size(); ++i) {
    const std::uint8_t* e = &m[20 + 12 * i];
    p.strips.push_back({le32(e), le32(e + 4), le32(e + 8)});
  }
  return p;
}

class RecordingChannel final : public framework::Channel {
 public:
  std::uint32_t id() const override { return 1; }
  bool send_json(const framework::Json&) override { return !refuse; }
  bool send_bytes(std::span<const std::uint8_t> message) override {
    if (refuse) return false;
    std::lock_guard lock(mutex);
    packets.push_back(parse_packet(message));
    raw.emplace_back(message.begin(), message.end());
    return true;
  }
  void close() override {}
  std::size_t count() {
    std::lock_guard lock(mutex);
    return packets.size();
  }
  Packet last() {
    std::lock_guard lock(mutex);
    return packets.empty() ? Packet{} : packets.back();
  }
  std::atomic<bool> refuse{false};
  std::mutex mutex;
  std::vector<Packet> packets;
  std::vector<std::vector<std::uint8_t>> raw;
};

struct CountingControl final : platform::CaptureControl {
  void request_stop() override { ++stops; }
  void frame_declined() override { ++declined; }
  int stops = 0;
  int declined = 0;
};

inline platform::CaptureFrame view(const platform::fake::FakeFrame& f) {
  return {f.width, f.height, f.stride ? f.stride : f.width * 4, f.layout, f.pixels, f.read_error};
}

}  // namespace tuvimo::screen_capture::testing
