// Reading one vector of a JSON vector file without exceptions: the first missing or malformed
// field and the first expected value that differs are kept as the vector's failure.
#pragma once

#include <nlohmann/json.hpp>

#include "bytes.h"

namespace dmc::vectors {

using json = nlohmann::json;

class Vector {
 public:
  explicit Vector(const json& j) : j_(j) {}
  Vector(const json& j, std::string prefix) : j_(j), prefix_(std::move(prefix)) {}

  bool has(const char* field) const { return j_.is_object() && j_.contains(field) && !j_[field].is_null(); }
  const json* field(const char* name);
  Bytes bytes(const char* name);
  std::optional<Bytes> optional_bytes(const char* name);
  std::uint64_t number(const char* name);
  std::string text(const char* name);
  Vector sub(const char* name);
  std::vector<Vector> list(const char* name);
  std::vector<Vector> elements();  // this value as an array
  Bytes value_bytes();             // this value as a hex string

  // Compares got with expected; records "name: expected …, got …" on the first difference.
  void expect(const char* name, ByteView got, ByteView expected);
  void expect(const char* name, std::uint64_t got, std::uint64_t expected);
  void expect_true(const char* what, bool ok);
  // Records an error of our own code (a decode or derivation that failed).
  void error(const std::string& what);

  const std::string& failure() const { return *failure_; }
  bool failed() const { return !failure_->empty(); }
  std::string path(const char* name) const { return prefix_ + name; }

 private:
  const json& j_;
  std::string prefix_;
  std::shared_ptr<std::string> failure_ = std::make_shared<std::string>();
  friend class VectorAccess;
};

}  // namespace dmc::vectors
