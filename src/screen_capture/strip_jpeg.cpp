#include "screen_capture/strip_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tuvimo::screen_capture {
namespace {

constexpr std::uint32_t kMaxSide = 65535;

// One compressor and one output buffer per thread, kept for the thread's life.
struct ThreadEncoder {
  tjhandle handle = nullptr;
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
  ~ThreadEncoder() {
    if (buffer) tjFree(buffer);
    if (handle) tjDestroy(handle);
  }
};

ThreadEncoder& thread_encoder() {
  thread_local ThreadEncoder encoder;
  return encoder;
}

std::string encoder_error(tjhandle handle) {
  const char* text = handle ? tjGetErrorStr2(handle) : tjGetErrorStr2(nullptr);
  return std::string("JPEG не закодирован: ") + (text ? text : "unknown failure");
}

// The encoder's stream for rows × width pixels at `pixels`, into the thread's buffer.
std::expected<std::span<const std::uint8_t>, std::string> compress(const std::uint8_t* pixels, std::uint32_t width,
                                                                   std::uint32_t rows, std::uint8_t quality) {
  if (width == 0 || rows == 0) {
    return std::unexpected("JPEG не закодирован: Image dimensions must be non zero: " + std::to_string(width) + "x" +
                           std::to_string(rows));
  }
  ThreadEncoder& enc = thread_encoder();
  if (!enc.handle) enc.handle = tjInitCompress();
  if (!enc.handle) return std::unexpected(encoder_error(nullptr));
  const unsigned long needed = tjBufSize(static_cast<int>(width), static_cast<int>(rows), TJSAMP_444);
  if (needed == static_cast<unsigned long>(-1)) return std::unexpected(encoder_error(enc.handle));
  if (needed > enc.capacity) {
    if (enc.buffer) tjFree(enc.buffer);
    enc.buffer = tjAlloc(static_cast<int>(needed));
    enc.capacity = enc.buffer ? needed : 0;
    if (!enc.buffer) return std::unexpected(std::string("JPEG не закодирован: out of memory"));
  }
  unsigned long size = enc.capacity;
  const int q = std::clamp<int>(quality, 1, 100);
  if (tjCompress2(enc.handle, pixels, static_cast<int>(width), static_cast<int>(width) * 4, static_cast<int>(rows),
                  TJPF_RGBX, &enc.buffer, &size, TJSAMP_444, q, TJFLAG_NOREALLOC) != 0) {
    return std::unexpected(encoder_error(enc.handle));
  }
  return std::span<const std::uint8_t>(enc.buffer, size);
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::expected<void, std::string> check_size(std::uint32_t width, Band band) {
  if (width > kMaxSide) return std::unexpected(std::string("JPEG шире 65535 пикселей"));
  if (band.y1 - band.y0 > kMaxSide) return std::unexpected(std::string("JPEG выше 65535 пикселей"));
  return {};
}

}  // namespace

// Rebuilds the header in our segment order (SOI, APP0 JFIF 1.02, SOF0, DQT 0, DQT 1, the four DHT,
// SOS) with component ids 0 to 2; the tables and the entropy-coded data are the encoder's bytes.
std::expected<void, std::string> rewrite_jpeg_header(std::span<const std::uint8_t> in, std::uint32_t width, std::uint32_t rows,
                                         std::vector<std::uint8_t>& out) {
  const auto bad = [](const char* what) {
    return std::unexpected(std::string("JPEG не закодирован: unexpected encoder output (") + what + ")");
  };
  if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8) return bad("no start of image");
  std::span<const std::uint8_t> dqt[2], dht[4];
  int dqt_count = 0, dht_count = 0;
  std::size_t pos = 2;
  bool sof = false;
  for (;;) {
    if (pos + 4 > in.size() || in[pos] != 0xFF) return bad("segment");
    const std::uint8_t marker = in[pos + 1];
    const std::size_t length = be16(&in[pos + 2]);
    if (length < 2 || pos + 2 + length > in.size()) return bad("segment length");
    std::span<const std::uint8_t> segment = in.subspan(pos, 2 + length);
    const std::uint8_t* body = segment.data() + 4;
    switch (marker) {
      case 0xE0:
        break;  // written anew
      case 0xDB:
        if (dqt_count == 2 || length != 67) return bad("quantisation table");
        dqt[dqt_count++] = segment;
        break;
      case 0xC0:
        if (length != 17 || body[0] != 8 || be16(body + 1) != rows || be16(body + 3) != width || body[5] != 3 ||
            body[7] != 0x11 || body[8] != 0 || body[10] != 0x11 || body[11] != 1 || body[13] != 0x11 ||
            body[14] != 1) {
          return bad("frame header");
        }
        sof = true;
        break;
      case 0xC4:
        if (dht_count == 4) return bad("huffman table");
        dht[dht_count++] = segment;
        break;
      case 0xDA:
        if (length != 12 || !sof || dqt_count != 2 || dht_count != 4 || body[0] != 3 || body[2] != 0x00 ||
            body[4] != 0x11 || body[6] != 0x11 || body[7] != 0 || body[8] != 63 || body[9] != 0) {
          return bad("scan header");
        }
        goto scan;
      default:
        return bad("segment kind");  // a restart interval, a progressive frame, comments …
    }
    pos += 2 + length;
  }
scan:
  pos += 2 + 12;
  out.clear();
  out.reserve(std::max<std::size_t>(out.capacity(), in.size() + 4));
  static constexpr std::uint8_t kHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                           0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  out.insert(out.end(), std::begin(kHead), std::end(kHead));
  out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08});
  put16(out, rows);
  put16(out, width);
  out.insert(out.end(), {0x03, 0x00, 0x11, 0x00, 0x01, 0x11, 0x01, 0x02, 0x11, 0x01});
  for (auto t : dqt) out.insert(out.end(), t.begin(), t.end());
  for (auto t : dht) out.insert(out.end(), t.begin(), t.end());
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00});
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos), in.end());  // entropy data and EOI
  return {};
}

std::expected<EncodedStrip, std::string> encode_changed_strips(std::span<const std::uint8_t> image, std::uint32_t width,
                                                               std::uint8_t quality, Band band) {
  const std::uint32_t rows = band.y1 - band.y0;
  if (auto ok = check_size(width, band); !ok) return std::unexpected(std::move(ok.error()));
  const std::size_t stride = std::size_t{width} * 4;
  EncodedStrip strip;
  strip.jpeg.reserve(stride * rows / 8);
  auto stream = compress(image.data() + stride * band.y0, width, rows, quality);
  if (!stream) return std::unexpected(std::move(stream.error()));
  if (auto ok = rewrite_jpeg_header(*stream, width, rows, strip.jpeg); !ok) return std::unexpected(std::move(ok.error()));
  strip.top = band.y0;
  strip.rows = rows;
  return strip;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_band_unrewritten(std::span<const std::uint8_t> image,
                                                                              std::uint32_t width, std::uint8_t quality,
                                                                              Band band) {
  if (auto ok = check_size(width, band); !ok) return std::unexpected(std::move(ok.error()));
  auto stream = compress(image.data() + std::size_t{width} * 4 * band.y0, width, band.y1 - band.y0, quality);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return std::vector<std::uint8_t>(stream->begin(), stream->end());
}

}  // namespace tuvimo::screen_capture
