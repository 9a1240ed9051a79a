#pragma once
// Spelling dictionaries for tests: each tag knows a word list and answers scripted suggestions;
// every call is counted.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/spell_checker.h"

namespace tuvimo::platform::fake {

class FakeSpellChecker final : public PlatformSpellChecker {
 public:
  explicit FakeSpellChecker(std::set<std::string, std::less<>> words) : words_(std::move(words)) {}
  bool check(std::string_view word) override {
    ++checks;
    std::lock_guard lock(mutex_);
    last_checked = word;
    return words_.contains(word);
  }
  std::vector<std::string> suggest(std::string_view word) override {
    ++suggests;
    std::lock_guard lock(mutex_);
    auto it = suggestions.find(std::string(word));
    return it == suggestions.end() ? std::vector<std::string>{} : it->second;
  }
  std::expected<void, std::string> add(std::string_view word) override {
    std::lock_guard lock(mutex_);
    last_added = word;
    if (!add_error.empty()) return std::unexpected(add_error);
    words_.emplace(word);
    return {};
  }

  std::map<std::string, std::vector<std::string>> suggestions;  // set before use
  std::string add_error;                                         // non-empty: add fails with it
  std::atomic<int> checks{0}, suggests{0};
  std::string last_checked, last_added;  // read when no call runs

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> words_;
};

class FakeSpellCheckerFactory final : public SpellCheckerFactory {
 public:
  std::shared_ptr<PlatformSpellChecker> create(std::string_view tag) override {
    std::lock_guard lock(mutex_);
    ++created[std::string(tag)];
    if (tag == throwing_tag) throw std::runtime_error("factory failed");
    auto it = checkers.find(std::string(tag));
    return it == checkers.end() ? nullptr : it->second;
  }
  std::shared_ptr<FakeSpellChecker> install(const std::string& tag, std::set<std::string, std::less<>> words) {
    auto checker = std::make_shared<FakeSpellChecker>(std::move(words));
    checkers[tag] = checker;
    return checker;
  }
  int created_count(const std::string& tag) {
    std::lock_guard lock(mutex_);
    return created[tag];
  }

  std::map<std::string, std::shared_ptr<FakeSpellChecker>> checkers;
  std::string throwing_tag;  // create() throws for this tag

 private:
  std::mutex mutex_;
  std::map<std::string, int> created;
};

}  // namespace tuvimo::platform::fake
