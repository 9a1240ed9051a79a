#include "vector_file.h"

namespace dmc::vectors {

const json* Vector::field(const char* name) {
  if (!j_.is_object() || !j_.contains(name)) {
    error(path(name) + ": missing");
    return nullptr;
  }
  return &j_[name];
}

Bytes Vector::bytes(const char* name) {
  auto b = optional_bytes(name);
  if (!b && !failed()) error(path(name) + ": null");
  return b ? *b : Bytes{};
}

std::optional<Bytes> Vector::optional_bytes(const char* name) {
  const json* f = field(name);
  if (!f || f->is_null()) return std::nullopt;
  if (!f->is_string()) {
    error(path(name) + ": not a hex string");
    return std::nullopt;
  }
  auto b = from_hex(f->get_ref<const std::string&>());
  if (!b) error(path(name) + ": malformed hex");
  return b;
}

Bytes Vector::value_bytes() {
  auto b = j_.is_string() ? from_hex(j_.get_ref<const std::string&>()) : std::nullopt;
  if (!b) error(prefix_ + ": not a hex string");
  return b ? *b : Bytes{};
}

std::uint64_t Vector::number(const char* name) {
  const json* f = field(name);
  if (!f) return 0;
  if (!f->is_number_unsigned() && !(f->is_number_integer() && f->get<std::int64_t>() >= 0)) {
    error(path(name) + ": not a non-negative integer");
    return 0;
  }
  return f->get<std::uint64_t>();
}

std::string Vector::text(const char* name) {
  const json* f = field(name);
  if (!f) return {};
  if (!f->is_string()) {
    error(path(name) + ": not a string");
    return {};
  }
  return f->get<std::string>();
}

Vector Vector::sub(const char* name) {
  static const json kNull;
  const json* f = field(name);
  Vector v(f ? *f : kNull, path(name) + ".");
  v.failure_ = failure_;
  if (f && !f->is_object()) error(path(name) + ": not an object");
  return v;
}

std::vector<Vector> Vector::list(const char* name) {
  const json* f = field(name);
  if (!f) return {};
  Vector v(*f, path(name));
  v.failure_ = failure_;
  return v.elements();
}

std::vector<Vector> Vector::elements() {
  std::vector<Vector> out;
  std::string base = prefix_.empty() || prefix_.back() != '.' ? prefix_ : prefix_.substr(0, prefix_.size() - 1);
  if (!j_.is_array()) {
    error(base + ": not an array");
    return out;
  }
  for (std::size_t i = 0; i < j_.size(); ++i) {
    Vector v(j_[i], base + "[" + std::to_string(i) + "].");
    v.failure_ = failure_;
    out.push_back(v);
  }
  return out;
}

void Vector::expect(const char* name, ByteView got, ByteView expected) {
  if (!same(got, expected)) error(path(name) + ": expected " + to_hex(expected) + ", got " + to_hex(got));
}

void Vector::expect(const char* name, std::uint64_t got, std::uint64_t expected) {
  if (got != expected)
    error(path(name) + ": expected " + std::to_string(expected) + ", got " + std::to_string(got));
}

void Vector::expect_true(const char* what, bool ok) {
  if (!ok) error(prefix_ + what);
}

void Vector::error(const std::string& what) {
  if (failure_->empty()) *failure_ = what;
}

}  // namespace dmc::vectors
