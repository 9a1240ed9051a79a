#include "app/spellcheck/spell_commands.h"

#include <algorithm>

#include "spellcheck/spell_text.h"

namespace tuvimo::app::spellcheck {
namespace {

using commands::Reply;
using framework::Json;
using tuvimo::spellcheck::SpellCheckService;

std::span<const std::string> first(const std::vector<std::string>& tags, std::size_t n) {
  return std::span(tags).first(std::min(n, tags.size()));
}

std::string_view cut_word(std::string_view word) {
  return tuvimo::spellcheck::first_chars(tuvimo::spellcheck::trim_unicode_space(word), MAX_SPELL_WORD_CHARS);
}

Json no_suggestions() {
  return Json{{"misspelled", false}, {"suggestions", Json::array()}, {"language", ""}};
}

}  // namespace

SpellCheckService& system_spell_check_service() {
  static auto factory = platform::make_system_spell_checker_factory();
  static SpellCheckService service(*factory);
  return service;
}

Reply spell_check_text_command(const commands::SpellCheckTextArgs& args, framework::Invocation& invocation,
                               commands::CommandServices& services) {
  if (!services.spellcheck) return std::unexpected(commands::not_available(invocation.command));
  if (tuvimo::spellcheck::trim_unicode_space(args.text).empty() || args.text.size() > MAX_SPELL_TEXT_BYTES) {
    return Json::array();
  }
  Json out = Json::array();
  for (const auto& error : services.spellcheck->check_spelling(args.text, args.cyrillic, args.latin)) {
    out.push_back(Json{{"start", error.start}, {"length", error.length}});
  }
  return out;
}

Reply spell_suggest_command(const commands::SpellSuggestArgs& args, framework::Invocation& invocation,
                            commands::CommandServices& services) {
  if (!services.spellcheck) return std::unexpected(commands::not_available(invocation.command));
  const std::string_view word = cut_word(args.word);
  if (word.empty()) return no_suggestions();
  auto answer = services.spellcheck->suggest_spelling(word, first(args.languages, MAX_SUGGEST_LANGUAGES));
  return Json{{"misspelled", answer.misspelled}, {"suggestions", answer.suggestions}, {"language", answer.language}};
}

Reply spell_languages_command(const commands::SpellLanguagesArgs& args, framework::Invocation& invocation,
                              commands::CommandServices& services) {
  if (!services.spellcheck) return std::unexpected(commands::not_available(invocation.command));
  return Json(services.spellcheck->supported_spell_languages(first(args.languages, MAX_LANGUAGE_QUERY)));
}

Reply spell_add_word_command(const commands::SpellAddWordArgs& args, framework::Invocation& invocation,
                             commands::CommandServices& services) {
  if (!services.spellcheck) return std::unexpected(commands::not_available(invocation.command));
  auto added = services.spellcheck->add_spelling_word(cut_word(args.word), args.language);
  if (!added) return std::unexpected(std::move(added.error()));
  return Json(nullptr);
}

}  // namespace tuvimo::app::spellcheck
