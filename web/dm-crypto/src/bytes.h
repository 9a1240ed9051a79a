// Byte buffers, results and hex for the encryption module. Every buffer is wiped when it is
// freed, so keys and derived secrets never linger in freed memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dmc {

void secure_wipe(void* data, std::size_t size);

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline Bytes to_bytes(ByteView v) { return Bytes(v.begin(), v.end()); }
inline Bytes to_bytes(std::string_view s) { return to_bytes(as_bytes(s)); }
inline bool same(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline void append(Bytes& out, ByteView v) { out.insert(out.end(), v.begin(), v.end()); }
inline Bytes concat(ByteView a, ByteView b) {
  Bytes out = to_bytes(a);
  append(out, b);
  return out;
}

std::string to_hex(ByteView v);
std::optional<Bytes> from_hex(std::string_view hex);

struct Error {
  std::string what;
};

// A value or an error text; the module is built without exceptions.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error.what)) {}
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T take() { return std::move(*value_); }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

struct Ok {};
using Status = Result<Ok>;
inline Status ok() { return Ok{}; }

}  // namespace dmc

#define DMC_CONCAT_(a, b) a##b
#define DMC_CONCAT(a, b) DMC_CONCAT_(a, b)
// Declares `var` from a Result, returning its error to the caller on failure.
#define DMC_TRY(var, expr)                                               \
  auto DMC_CONCAT(var, _result) = (expr);                                \
  if (!DMC_CONCAT(var, _result))                                         \
    return ::dmc::Error{DMC_CONCAT(var, _result).error()};               \
  auto var = DMC_CONCAT(var, _result).take()
#define DMC_OK(expr)                                                     \
  do {                                                                   \
    auto dmc_status_ = (expr);                                           \
    if (!dmc_status_) return ::dmc::Error{dmc_status_.error()};          \
  } while (0)
#define DMC_CHECK(cond, message)                                         \
  do {                                                                   \
    if (!(cond)) return ::dmc::Error{message};                           \
  } while (0)
