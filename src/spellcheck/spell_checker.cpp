#include "spellcheck/spell_checker.h"

#include <algorithm>
#include <unordered_set>

#include "spellcheck/spell_text.h"

namespace tuvimo::spellcheck {

std::shared_ptr<SpellCheckerEntry> SpellCheckerCache::get_spell_checker(std::string_view tag) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return nullptr;
  if (auto it = entries_.find(std::string(tag)); it != entries_.end()) return it->second;
  std::shared_ptr<platform::PlatformSpellChecker> checker;
  try {
    checker = factory_.create(tag);
  } catch (...) {
    poisoned_ = true;
    throw;
  }
  std::shared_ptr<SpellCheckerEntry> entry;
  if (checker) {
    entry = std::make_shared<SpellCheckerEntry>();
    entry->checker = std::move(checker);
  }
  entries_.emplace(std::string(tag), entry);
  return entry;
}

SpellCheckService::Found SpellCheckService::first_checker(std::span<const std::string> tags) {
  for (const std::string& tag : tags) {
    if (auto entry = cache_.get_spell_checker(tag)) return {std::move(entry), tag};
  }
  return {};
}

std::vector<SpellingError> SpellCheckService::check_spelling(std::string_view text,
                                                             std::span<const std::string> cyrillic,
                                                             std::span<const std::string> latin) {
  const std::vector<TextWord> words = split_words(text);
  std::vector<SpellingError> result;
  std::unordered_set<std::uint32_t> starts;
  struct Group {
    std::span<const std::string> tags;
    bool (*accepts)(const TextWord&);
  };
  const Group groups[] = {
      {cyrillic, [](const TextWord& w) { return w.cyrillic; }},
      {latin, [](const TextWord& w) { return !w.cyrillic && w.ascii_letter; }},
  };
  for (const Group& group : groups) {
    Found found = first_checker(group.tags);
    if (!found.entry) continue;
    std::lock_guard lock(found.entry->mutex);
    std::size_t errors = 0;
    // Only the group's own words go to its dictionary: another script's word would be an error
    // the group's filter drops anyway.
    for (const TextWord& word : words) {
      if (!group.accepts(word)) continue;
      if (found.entry->checker->check(word.utf8)) continue;
      if (starts.insert(word.start).second) result.push_back({word.start, word.length});
      if (++errors == MAX_SPELL_ERRORS_PER_GROUP) break;
    }
  }
  std::ranges::sort(result, {}, &SpellingError::start);
  return result;
}

SpellSuggestions SpellCheckService::suggest_spelling(std::string_view word, std::span<const std::string> tags) {
  SpellSuggestions answer;
  Found found = first_checker(tags);
  if (!found.entry) return answer;
  answer.language = found.tag;
  std::lock_guard lock(found.entry->mutex);
  answer.misspelled = !found.entry->checker->check(word);
  if (!answer.misspelled) return answer;
  for (std::string& suggestion : found.entry->checker->suggest(word)) {
    if (suggestion.empty() || suggestion == word || !is_valid_utf8(suggestion)) continue;
    if (std::ranges::find(answer.suggestions, suggestion) != answer.suggestions.end()) continue;
    answer.suggestions.push_back(std::move(suggestion));
    if (answer.suggestions.size() == MAX_SPELL_SUGGESTIONS) break;
  }
  return answer;
}

std::vector<std::string> SpellCheckService::supported_spell_languages(std::span<const std::string> tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    if (cache_.get_spell_checker(tag)) out.push_back(tag);
  }
  return out;
}

std::expected<void, std::string> SpellCheckService::add_spelling_word(std::string_view word, std::string_view tag) {
  auto entry = cache_.get_spell_checker(tag);
  if (!entry) return std::unexpected("no dictionary for " + std::string(tag));
  std::lock_guard lock(entry->mutex);
  return entry->checker->add(word);
}

}  // namespace tuvimo::spellcheck
