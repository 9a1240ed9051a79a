// The TLS presentation language with MLS's variable-length vector headers (RFC 9420, 2.1).
// Decoding is strict: the 0b11 prefix, non-minimal headers, lengths past the input and trailing
// bytes are refused, and no buffer is allocated before its length is checked against the input.
#pragma once

#include <memory>

#include "bytes.h"

namespace dmc::codec {

constexpr std::uint64_t kMaxVectorLength = (1u << 30) - 1;

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { be(v, 2); }
  void u32(std::uint32_t v) { be(v, 4); }
  void u64(std::uint64_t v) { be(v, 8); }
  void raw(ByteView v) { append(out_, v); }
  void varint(std::uint64_t length);
  void bytes(ByteView v) {  // opaque<V>
    varint(v.size());
    raw(v);
  }
  template <class F>
  void vector(F&& write_body) {  // a <V> vector whose body write_body writes
    Writer body;
    write_body(body);
    failed_ |= body.failed_;
    bytes(body.out_);
  }
  template <class T, class F>
  void vector_of(const std::vector<T>& items, F&& write_item) {
    vector([&](Writer& w) {
      for (const T& item : items) write_item(w, item);
    });
  }
  bool failed() const { return failed_; }
  Result<Bytes> take();

 private:
  void be(std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes out_;
  bool failed_ = false;
};

class Reader {
  struct State {
    std::string error;
    const char* structure = "message";
  };

 public:
  explicit Reader(ByteView data);
  bool u8(std::uint8_t& v);
  bool u16(std::uint16_t& v);
  bool u32(std::uint32_t& v);
  bool u64(std::uint64_t& v);
  bool varint(std::uint64_t& length);
  bool bytes(Bytes& out);        // opaque<V>
  bool vector(Reader& body);     // the body of a <V> vector, as a reader of its own
  bool optional(bool& present);  // the presence byte of optional<T>
  bool fixed(std::size_t size, Bytes& out);
  template <class T, class F>
  bool vector_of(std::vector<T>& items, F&& read_item) {
    Reader body(*this);
    if (!vector(body)) return false;
    while (!body.empty()) {
      items.emplace_back();
      if (!read_item(body, items.back())) return false;
    }
    return true;
  }
  bool empty() const { return pos_ == data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool fail(std::string_view what);  // records the first failure; returns false
  bool finish();                     // refuses trailing bytes
  const std::string& error() const { return state_->error; }

  // Names the structure being read, for errors, while it lives.
  class Scope {
   public:
    Scope(Reader& r, const char* name) : state_(*r.state_), saved_(state_.structure) { state_.structure = name; }
    ~Scope() { state_.structure = saved_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    State& state_;
    const char* saved_;
  };

 private:
  Reader(const Reader& parent) : state_(parent.state_) {}
  bool take(std::size_t size, const std::uint8_t*& at);
  ByteView data_;
  std::size_t pos_ = 0;
  std::shared_ptr<State> state_;
};

// Decodes one whole value: the reader must end exactly at the end of the input.
template <class T, class F>
Result<T> decode_all(ByteView data, F&& read) {
  Reader r(data);
  T value{};
  if (!read(r, value) || !r.finish()) return Error{r.error()};
  return value;
}

template <class T, class F>
Result<Bytes> encode_all(const T& value, F&& write) {
  Writer w;
  write(w, value);
  return w.take();
}

}  // namespace dmc::codec
