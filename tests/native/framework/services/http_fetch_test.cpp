// HTTP fetch for the web client: only addresses of the allow-list are ever requested, redirect
// targets included.
#include <gtest/gtest.h>

#include "framework/services/http_fetch.h"
#include "service_test_support.h"

using tuvimo::framework::services::HttpFetchConfig;
using tuvimo::framework::services::HttpFetcher;
using namespace service_test;

namespace {

struct Fixture {
  TestHttpServer server;
  InlineRuntime runtime;
  std::shared_ptr<HttpFetcher> fetcher;

  explicit Fixture(std::size_t max_body = 1 << 20) {
    HttpFetchConfig config;
    const std::string a = server.url("/allowed/");
    const std::string b = "http://localhost:" + std::to_string(server.port()) + "/allowed/";
    config.allowed = [a, b](std::string_view url) { return url.starts_with(a) || url.starts_with(b); };
    config.max_body_bytes = max_body;
    fetcher = std::make_shared<HttpFetcher>(std::move(config), runtime);
  }

  // fetch + fetch_send; the answer of the failing step, or of fetch_send.
  std::pair<bool, Json> send(const Json& client_config) {
    auto start = make_call("plugin:http|fetch", {{"clientConfig", client_config}});
    fetcher->fetch(start.invocation, start.invocation.body.index() == 0 ? std::get<0>(start.invocation.body) : Json());
    EXPECT_TRUE(start.answer->done());
    if (!*start.answer->ok) return {false, start.answer->value};
    auto head = make_call("plugin:http|fetch_send", {{"rid", start.answer->value}});
    fetcher->fetch_send(head.invocation, {{"rid", start.answer->value}});
    EXPECT_TRUE(head.answer->done());
    return {*head.answer->ok, head.answer->value};
  }

  std::string body(const Json& rid) {
    auto read = make_call("plugin:http|fetch_read_body", {{"rid", rid}});
    fetcher->fetch_read_body(read.invocation, {{"rid", rid}});
    std::string text;
    for (const auto& b : read.answer->value) text += static_cast<char>(b.get<int>());
    return text;
  }

  bool requested(const std::string& path) const {
    for (const auto& r : server.requests()) {
      if (r.find(" " + path + " HTTP/1.1") != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST(HttpFetch, AnswersAnAllowedAddressWithStatusHeadersAndBody) {
  Fixture f;
  f.server.route("/allowed/data", TestHttpServer::ok("hello", "X-Kind: greeting\r\n"));
  auto [ok, head] = f.send({{"method", "GET"}, {"url", f.server.url("/allowed/data")}, {"headers", Json::array()}});
  ASSERT_TRUE(ok) << head.dump();
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], f.server.url("/allowed/data"));
  EXPECT_NE(head["headers"].dump().find(R"(["X-Kind","greeting"])"), std::string::npos) << head.dump();
  EXPECT_EQ(f.body(head["rid"]), "hello");
}

TEST(HttpFetch, RefusesAddressesOutsideTheAllowListWithoutRequestingThem) {
  Fixture f;
  f.server.route("/allowed/in", TestHttpServer::redirect(302, "/allowed/data"));
  f.server.route("/allowed/data", TestHttpServer::ok("in"));
  f.server.route("/allowed/out", TestHttpServer::redirect(302, "/elsewhere"));
  f.server.route("/allowed/far", TestHttpServer::redirect(307, "https://example.invalid/allowed/x"));
  f.server.route("/elsewhere", TestHttpServer::ok("must not be fetched"));

  struct Case {
    const char* name;
    std::string url;
    std::string refused;  // the address in the refusal; "" when allowed
  };
  const std::vector<Case> cases = {
      {"outside the list", f.server.url("/elsewhere"), f.server.url("/elsewhere")},
      {"same host, path outside the list", f.server.url("/allowedx"), f.server.url("/allowedx")},
      {"other scheme", "ftp://127.0.0.1/allowed/", "ftp://127.0.0.1/allowed/"},
      {"redirect inside the list", f.server.url("/allowed/in"), ""},
      {"redirect leaving the list", f.server.url("/allowed/out"), f.server.url("/elsewhere")},
      {"redirect to another host", f.server.url("/allowed/far"), "https://example.invalid/allowed/x"},
  };
  for (const auto& c : cases) {
    auto [ok, answer] = f.send({{"url", c.url}});
    if (c.refused.empty()) {
      ASSERT_TRUE(ok) << c.name << ": " << answer.dump();
      EXPECT_EQ(answer["url"], f.server.url("/allowed/data")) << c.name;
      EXPECT_EQ(f.body(answer["rid"]), "in");
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(answer, "url not allowed on the configured scope: " + c.refused) << c.name;
    }
  }
  EXPECT_FALSE(f.requested("/elsewhere"));
}

TEST(HttpFetch, RedirectsChangeMethodAndDropCredentialsAcrossOrigins) {
  Fixture f;
  const std::string other = "http://localhost:" + std::to_string(f.server.port()) + "/allowed/final";
  f.server.route("/allowed/post", TestHttpServer::redirect(303, other));
  f.server.route("/allowed/final", [](const std::string& request) { return TestHttpServer::ok(request); });
  auto [ok, head] = f.send({{"method", "post"},
                            {"url", f.server.url("/allowed/post")},
                            {"headers", Json::array({Json::array({"Authorization", "Bearer secret"}),
                                                     Json::array({"X-Keep", "1"})})},
                            {"data", Json::array({'a', 'b'})}});
  ASSERT_TRUE(ok) << head.dump();
  const std::string seen = f.body(head["rid"]);
  EXPECT_TRUE(seen.starts_with("GET /allowed/final ")) << seen;
  EXPECT_EQ(seen.find("Authorization"), std::string::npos) << seen;
  EXPECT_NE(seen.find("X-Keep: 1"), std::string::npos) << seen;
  // The first leg carried the body and the credentials.
  EXPECT_NE(f.server.requests().front().find("Authorization: Bearer secret"), std::string::npos);
  EXPECT_TRUE(f.server.requests().front().ends_with("ab"));
}

TEST(HttpFetch, EnforcesTheBodyLimitAndRejectsBadArguments) {
  Fixture f(8);
  f.server.route("/allowed/big", TestHttpServer::ok("0123456789"));
  auto [ok, answer] = f.send({{"url", f.server.url("/allowed/big")}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, "the response is larger than the limit of 8 bytes");

  auto [ok2, header] = f.send({{"url", f.server.url("/allowed/big")},
                               {"headers", Json::array({Json::array({"X-Evil", "a\r\nInjected: 1"})})}});
  EXPECT_FALSE(ok2);
  EXPECT_EQ(header, "invalid header `X-Evil`");

  auto [ok3, missing] = f.send(Json::object());
  EXPECT_FALSE(ok3);
  EXPECT_EQ(missing, "invalid args `clientConfig` for command `fetch`: missing field `url`");

  auto unknown = make_call("plugin:http|fetch_send", {{"rid", 999}});
  f.fetcher->fetch_send(unknown.invocation, {{"rid", 999}});
  EXPECT_EQ(unknown.answer->value, "unknown request id 999");
}
