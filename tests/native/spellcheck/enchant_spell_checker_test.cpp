// The spell checker on the system's enchant and hunspell dictionaries (en_US and ru_RU). The
// user's word list lives under the home folder, which GLib reads once per process: the checks run
// in a fresh copy of this test program with a temporary home.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/spell_checker.h"
#include "spellcheck/spell_checker.h"

extern char** environ;

namespace tuvimo::spellcheck {
namespace {

using Tags = std::vector<std::string>;
constexpr const char* kHomeSwitch = "TUVIMO_TEST_ENCHANT_HOME";

// Counts the look-ups per tag that reach the system.
class CountingFactory final : public platform::SpellCheckerFactory {
 public:
  std::shared_ptr<platform::PlatformSpellChecker> create(std::string_view tag) override {
    ++asked[std::string(tag)];
    return real->create(tag);
  }
  std::unique_ptr<platform::SpellCheckerFactory> real = platform::make_system_spell_checker_factory();
  std::map<std::string, int> asked;
};

int run_child(const std::filesystem::path& home, const std::string& filter) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("GTEST_")) continue;
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back(std::string(kHomeSwitch) + "=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter_arg = "--gtest_filter=" + filter;
  char* argv[] = {exe.data(), filter_arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EnchantDictionaries, PassInAFreshProcessWithATemporaryHome) {
  char pattern[] = "/tmp/tuvimo-enchant-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path home(pattern);
  EXPECT_EQ(run_child(home, "EnchantInTempHome.CheckSuggestListAndAdd"), 0);
  // A second process is a restart: the added word is still accepted.
  EXPECT_EQ(run_child(home, "EnchantInTempHome.AnAddedWordSurvivesARestart"), 0);
  std::filesystem::remove_all(home);
}

bool in_child() { return std::getenv(kHomeSwitch) != nullptr; }

TEST(EnchantInTempHome, CheckSuggestListAndAdd) {
  if (!in_child()) GTEST_SKIP() << "runs inside EnchantDictionaries";
  CountingFactory factory;
  SpellCheckService service(factory);

  EXPECT_EQ(service.check_spelling("Превед мир and teh cat", Tags{"ru-RU"}, Tags{"en-US"}),
            (std::vector<SpellingError>{{0, 6}, {15, 3}}));
  EXPECT_EQ(service.check_spelling("\xF0\x9F\x98\x80 teh", Tags{"ru-RU"}, Tags{"en-US"}),
            (std::vector<SpellingError>{{3, 3}}));

  auto suggestions = service.suggest_spelling("teh", Tags{"en-US"});
  EXPECT_TRUE(suggestions.misspelled);
  EXPECT_EQ(suggestions.language, "en-US");
  EXPECT_LE(suggestions.suggestions.size(), MAX_SPELL_SUGGESTIONS);
  EXPECT_NE(std::ranges::find(suggestions.suggestions, "the"), suggestions.suggestions.end());
  EXPECT_EQ(std::ranges::find(suggestions.suggestions, "teh"), suggestions.suggestions.end());

  EXPECT_EQ(service.supported_spell_languages(Tags{"ru-RU", "xx-XX", "ru-RU"}), (Tags{"ru-RU", "ru-RU"}));
  EXPECT_TRUE(service.supported_spell_languages(Tags{"xx-XX"}).empty());
  EXPECT_EQ(factory.asked["xx-XX"], 1);
  // No fall-back to another country's dictionary, and no tag that would name a path.
  EXPECT_TRUE(service.supported_spell_languages(Tags{"en-AU", "../ru_RU", "ru/RU", ""}).empty());

  EXPECT_FALSE(service.add_spelling_word("", "ru-RU"));
  EXPECT_EQ(service.check_spelling("тувимо", Tags{"ru-RU"}, {}).size(), 1u);
  ASSERT_TRUE(service.add_spelling_word("тувимо", "ru-RU"));
  EXPECT_TRUE(service.check_spelling("тувимо", Tags{"ru-RU"}, {}).empty());

  // One dictionary shared by eight threads.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (service.check_spelling("Превед мир and teh cat", Tags{"ru-RU"}, Tags{"en-US"}).size() != 2) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(EnchantInTempHome, AnAddedWordSurvivesARestart) {
  if (!in_child()) GTEST_SKIP() << "runs inside EnchantDictionaries";
  auto factory = platform::make_system_spell_checker_factory();
  SpellCheckService service(*factory);
  EXPECT_TRUE(service.check_spelling("тувимо", Tags{"ru-RU"}, {}).empty());
  EXPECT_EQ(service.check_spelling("тувимоо", Tags{"ru-RU"}, {}).size(), 1u);
}

}  // namespace
}  // namespace tuvimo::spellcheck
