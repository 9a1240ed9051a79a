#pragma once
// Spell checking over the system's dictionaries: one checker per language tag for the life of the
// process, texts checked against a Cyrillic and a Latin group of tags, suggestions for one word,
// the tags that have a dictionary, and the user's own words.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/spell_checker.h"

namespace tuvimo::spellcheck {

inline constexpr std::size_t MAX_SPELL_SUGGESTIONS = 6;
inline constexpr std::size_t MAX_SPELL_ERRORS_PER_GROUP = 500;

// A misspelt range of a checked text, in UTF-16 code units.
struct SpellingError {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool operator==(const SpellingError&) const = default;
};

struct SpellSuggestions {
  bool misspelled = false;
  std::vector<std::string> suggestions;
  std::string language;  // the tag that answered, as the caller wrote it; empty when none had a dictionary
};

// One tag's checker with the lock that serialises calls on it.
struct SpellCheckerEntry {
  std::shared_ptr<platform::PlatformSpellChecker> checker;
  std::mutex mutex;
};

// Tag (byte for byte) to checker or none; entries are only added. A factory failure while the
// lock is held leaves the cache unusable: every later look-up answers none.
class SpellCheckerCache {
 public:
  explicit SpellCheckerCache(platform::SpellCheckerFactory& factory) : factory_(factory) {}
  std::shared_ptr<SpellCheckerEntry> get_spell_checker(std::string_view tag);

 private:
  platform::SpellCheckerFactory& factory_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::unordered_map<std::string, std::shared_ptr<SpellCheckerEntry>> entries_;
};

class SpellCheckService {
 public:
  explicit SpellCheckService(platform::SpellCheckerFactory& factory) : cache_(factory) {}

  std::vector<SpellingError> check_spelling(std::string_view text, std::span<const std::string> cyrillic,
                                            std::span<const std::string> latin);
  SpellSuggestions suggest_spelling(std::string_view word, std::span<const std::string> tags);
  std::vector<std::string> supported_spell_languages(std::span<const std::string> tags);
  std::expected<void, std::string> add_spelling_word(std::string_view word, std::string_view tag);

 private:
  struct Found {
    std::shared_ptr<SpellCheckerEntry> entry;
    std::string_view tag;
  };
  Found first_checker(std::span<const std::string> tags);

  SpellCheckerCache cache_;
};

}  // namespace tuvimo::spellcheck
