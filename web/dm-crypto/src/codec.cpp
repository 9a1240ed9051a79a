#include "codec.h"

namespace dmc::codec {

void Writer::varint(std::uint64_t length) {
  if (length < (1u << 6)) {
    u8(static_cast<std::uint8_t>(length));
  } else if (length < (1u << 14)) {
    u16(static_cast<std::uint16_t>(0x4000 | length));
  } else if (length <= kMaxVectorLength) {
    u32(static_cast<std::uint32_t>(0x80000000u | length));
  } else {
    failed_ = true;
  }
}

Result<Bytes> Writer::take() {
  if (failed_) return Error{"encoding_failed: a vector is longer than 2^30-1 bytes"};
  return std::move(out_);
}

Reader::Reader(ByteView data) : data_(data), state_(std::make_shared<State>()) {}

bool Reader::fail(std::string_view what) {
  if (state_->error.empty())
    state_->error = std::string("decode_error: ") + state_->structure + ": " + std::string(what);
  return false;
}

bool Reader::take(std::size_t size, const std::uint8_t*& at) {
  if (size > remaining()) return fail("length past the end of the input");
  at = data_.data() + pos_;
  pos_ += size;
  return true;
}

bool Reader::u8(std::uint8_t& v) {
  const std::uint8_t* p = nullptr;
  if (!take(1, p)) return false;
  v = p[0];
  return true;
}

bool Reader::u16(std::uint16_t& v) {
  const std::uint8_t* p = nullptr;
  if (!take(2, p)) return false;
  v = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  return true;
}

bool Reader::u32(std::uint32_t& v) {
  const std::uint8_t* p = nullptr;
  if (!take(4, p)) return false;
  v = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  return true;
}

bool Reader::u64(std::uint64_t& v) {
  const std::uint8_t* p = nullptr;
  if (!take(8, p)) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return true;
}

bool Reader::varint(std::uint64_t& length) {
  std::uint8_t first;
  if (!u8(first)) return false;
  int prefix = first >> 6;
  if (prefix == 3) return fail("vector length with the reserved prefix 0b11");
  std::size_t size = std::size_t{1} << prefix;
  length = first & 0x3f;
  const std::uint8_t* p = nullptr;
  if (!take(size - 1, p)) return false;
  for (std::size_t i = 0; i + 1 < size; ++i) length = length << 8 | p[i];
  static constexpr std::uint64_t kMinimum[] = {0, 1u << 6, 1u << 14};
  if (length < kMinimum[prefix]) return fail("vector length not in its shortest form");
  return true;
}

bool Reader::bytes(Bytes& out) {
  Reader body(*this);
  if (!vector(body)) return false;
  out.assign(body.data_.begin(), body.data_.end());
  return true;
}

bool Reader::vector(Reader& body) {
  std::uint64_t length;
  if (!varint(length)) return false;
  if (length > remaining()) return fail("vector length past the end of the input");
  const std::uint8_t* p = nullptr;
  take(static_cast<std::size_t>(length), p);
  body.data_ = ByteView(p, static_cast<std::size_t>(length));
  body.pos_ = 0;
  body.state_ = state_;
  return true;
}

bool Reader::optional(bool& present) {
  std::uint8_t v;
  if (!u8(v)) return false;
  if (v > 1) return fail("optional presence byte neither 0 nor 1");
  present = v == 1;
  return true;
}

bool Reader::fixed(std::size_t size, Bytes& out) {
  const std::uint8_t* p = nullptr;
  if (!take(size, p)) return false;
  out.assign(p, p + size);
  return true;
}

bool Reader::finish() {
  if (!state_->error.empty()) return false;
  if (!empty()) return fail("trailing bytes after the value");
  return true;
}

}  // namespace dmc::codec
