// The update manifest and the version order that decides whether it names a newer version.
#include <gtest/gtest.h>

#include "framework/services/updater/manifest.h"

namespace mu = tuvimo::framework::services::updater;
using Json = nlohmann::json;

TEST(UpdateVersion, OrdersBySemanticVersionPrecedence) {
  // Each is lower than the next.
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                                              "1.2.5",        "1.2.10",        "1.10.0",     "v2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = mu::Version::parse(ascending[i]);
    auto b = mu::Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*mu::Version::parse("1.2.5+build.7"), *mu::Version::parse("1.2.5"));
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", " 1.2.3", "-1.2.3"}) {
    EXPECT_FALSE(mu::Version::parse(bad).has_value()) << bad;
  }
}

TEST(UpdateManifest, ReadsThisPlatformsEntryAndRefusesIncompleteOnes) {
  const std::string target = "linux-x86_64";
  Json good = {{"version", "v1.3.0"},
               {"notes", "Fixes"},
               {"pub_date", "2025-02-01T10:00:00.5+03:00"},
               {"platforms", {{"linux-x86_64", {{"url", "https://u/p"}, {"signature", "c2ln"}}},
                              {"windows-x86_64", {{"url", "https://u/w"}, {"signature", "x"}}}}}};
  auto release = mu::read_release(good, target);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version_text, "1.3.0");
  EXPECT_EQ(release->notes, "Fixes");
  EXPECT_EQ(release->url, "https://u/p");
  EXPECT_EQ(release->signature, "c2ln");
  EXPECT_EQ(release->date, "2025-02-01T10:00:00.5+03:00");

  auto flat = mu::read_release({{"version", "1.3.0"}, {"url", "https://u/f"}, {"signature", "s"}}, target);
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(flat->url, "https://u/f");
  EXPECT_FALSE(flat->date.has_value());

  struct Case {
    Json manifest;
    std::string error;
  };
  auto with = [&](const char* pointer, Json value) {
    Json m = good;
    m[Json::json_pointer(pointer)] = std::move(value);
    return m;
  };
  auto without = [&](const char* key) {
    Json m = good;
    m["platforms"]["linux-x86_64"].erase(key);
    return m;
  };
  const std::vector<Case> cases = {
      {Json::array(), "the update manifest is not a JSON object"},
      {Json{{"platforms", good["platforms"]}}, "the update manifest has no `version`"},
      {with("/version", "1.3"), "the update manifest's invalid version `1.3`"},
      {with("/pub_date", "yesterday"), "the update manifest's `pub_date` is not an RFC 3339 date: \"yesterday\""},
      {with("/pub_date", "2025-13-01T00:00:00Z"), "the update manifest's `pub_date` is not an RFC 3339 date: \"2025-13-01T00:00:00Z\""},
      {without("url"), "the update manifest's `linux-x86_64` entry has no `url`"},
      {without("signature"), "the update manifest's `linux-x86_64` entry has no `signature`"},
      {with("/platforms/linux-x86_64/url", ""), "the update manifest's `linux-x86_64` entry has no `url`"},
      {Json{{"version", "1.3.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}},
       "the update manifest names no package for the platform `linux-x86_64`"},
  };
  for (const auto& c : cases) {
    auto read = mu::read_release(c.manifest, target);
    ASSERT_FALSE(read.has_value()) << c.manifest.dump();
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(UpdateManifest, ItsTextIsReadWithinTheOutsideLimits) {
  const std::string target = "linux-x86_64";
  const std::string release = R"({"version":"1.3.0","url":"https://u/f","signature":"s")";
  const std::string deep = release + R"(,"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_EQ(mu::read_manifest(deep, target, 1 << 20).error(), "the update manifest is nested deeper than 256 levels");
  EXPECT_EQ(mu::read_manifest(release + "}", target, 10).error(), "the update manifest is larger than 10 characters");
  EXPECT_EQ(mu::read_manifest(release, target, 1 << 20).error(), "the update manifest is not valid JSON");
  auto read = mu::read_manifest(release + R"(,"x":[[1]]})", target, 1 << 20);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->raw["x"], Json::parse("[[1]]"));
}

TEST(UpdateManifest, APackagesSignedVersionMustBeTheListedOneAndNewer) {
  const auto v = [](const char* text) { return *mu::Version::parse(text); };
  struct Case {
    std::string comment;
    std::string error;  // "" when the package is taken
  };
  const std::vector<Case> cases = {
      {"timestamp:1700000000\tfile:tuvimo-1.3.0.sh", ""},
      {"timestamp:1700000000\tfile:tuvimo_1.3.0_amd64.deb", ""},
      {"timestamp:1700000000\tfile:tuvimo-1.3.0.tar.gz", ""},
      {"version:1.3.0\tfile:package", ""},
      {"file:tuvimo-9.9.9.sh\tversion:1.3.0", ""},  // the version field decides
      {"timestamp:1700000000\tfile:tuvimo-1.0.0.sh", "signed version 1.0.0 is not the listed 1.3.0"},
      {"timestamp:1700000000\tfile:tuvimo-1.3.0-rc.1.sh", "signed version 1.3.0-rc.1 is not the listed 1.3.0"},
      {"timestamp:1700000000\tfile:package", "trusted comment names no version"},
      {"", "trusted comment names no version"},
      {"version:1.3", "trusted comment holds an invalid version `1.3`"},
  };
  for (const auto& c : cases) {
    auto checked = mu::check_signed_version(c.comment, v("1.3.0"), v("1.2.5"), false);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.comment;
  }
  // Not newer than the running version: refused unless downgrades are allowed.
  EXPECT_EQ(mu::check_signed_version("version:1.2.5", v("1.2.5"), v("1.2.5"), false).error(),
            "signed version 1.2.5 is not newer than the running 1.2.5");
  EXPECT_EQ(mu::check_signed_version("version:1.0.0", v("1.0.0"), v("1.2.5"), false).error(),
            "signed version 1.0.0 is not newer than the running 1.2.5");
  EXPECT_TRUE(mu::check_signed_version("version:1.0.0", v("1.0.0"), v("1.2.5"), true));
}
