#pragma once
// The system's spelling dictionaries, one per language tag, each with the user's own word list.
// Words cross as UTF-8.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::platform {

// One language's dictionary. Callers serialise their calls on one checker (the Linux one wraps a
// hunspell handle, which is not thread-safe); different checkers may be used at once.
class PlatformSpellChecker {
 public:
  virtual ~PlatformSpellChecker() = default;
  // True when the dictionary or the user's word list knows the word.
  virtual bool check(std::string_view word) = 0;
  // The dictionary's replacements, best first, as the dictionary gives them (not validated).
  virtual std::vector<std::string> suggest(std::string_view word) = 0;
  // Adds the word to the user's word list of this language, kept across restarts.
  virtual std::expected<void, std::string> add(std::string_view word) = 0;
};

class SpellCheckerFactory {
 public:
  virtual ~SpellCheckerFactory() = default;
  // The checker of a BCP 47 tag ("ru-RU"), or null when the system has no dictionary for it.
  virtual std::shared_ptr<PlatformSpellChecker> create(std::string_view tag) = 0;
};

// Enchant with its hunspell dictionaries: "ru-RU" opens the dictionary "ru_RU" and nothing else
// (no fall-back to another country's dictionary).
std::unique_ptr<SpellCheckerFactory> make_system_spell_checker_factory();

// Unicode letters (L) and marks (M): the characters words are made of.
bool is_letter_or_mark(char32_t c);

}  // namespace tuvimo::platform
