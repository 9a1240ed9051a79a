// A small test runner that builds the same way natively and under emscripten: each test names
// itself, failures print their place, and the run ends with "N passed, M failed".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../src/bytes.h"

namespace dmc::check {

struct Case {
  const char* name;
  void (*run)();
};
std::vector<Case>& registry();
bool& current_failed();
void fail(const char* file, int line, const std::string& what);
Bytes hex(std::string_view h);  // aborts the test run on a malformed literal
int run_all(int argc, char** argv);

struct Registrar {
  Registrar(const char* name, void (*run)()) { registry().push_back({name, run}); }
};

}  // namespace dmc::check

#define DMC_TEST(name)                                                    \
  static void name();                                                     \
  static ::dmc::check::Registrar name##_registrar(#name, &name);          \
  static void name()
#define EXPECT_TRUE(cond)                                                 \
  do {                                                                    \
    if (!(cond)) ::dmc::check::fail(__FILE__, __LINE__, #cond);           \
  } while (0)
#define EXPECT_HEX(bytes, expected)                                       \
  do {                                                                    \
    std::string got_ = ::dmc::to_hex(bytes);                              \
    if (got_ != std::string(expected))                                    \
      ::dmc::check::fail(__FILE__, __LINE__, #bytes " = " + got_);        \
  } while (0)
#define EXPECT_ERROR(result, code)                                        \
  do {                                                                    \
    auto&& r_ = (result);                                                 \
    if (r_ || r_.error() != std::string(code))                            \
      ::dmc::check::fail(__FILE__, __LINE__,                              \
                         #result " gave " + (r_ ? std::string("a value") : r_.error())); \
  } while (0)
// Unwraps a Result, failing the test (and leaving it) on an error.
#define ASSERT_OK(var, expr)                                              \
  auto var##_r = (expr);                                                  \
  if (!var##_r) {                                                         \
    ::dmc::check::fail(__FILE__, __LINE__, #expr ": " + var##_r.error()); \
    return;                                                               \
  }                                                                       \
  auto var = var##_r.take()
