#pragma once
// spell_check_text, spell_suggest, spell_languages and spell_add_word: the limits of the commands
// over the spell checker. They run on the pool for blocking work (the dispatcher puts them there).

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"
#include "spellcheck/spell_checker.h"

namespace tuvimo::app::spellcheck {

inline constexpr std::size_t MAX_SPELL_TEXT_BYTES = 16000;
inline constexpr std::size_t MAX_SPELL_WORD_CHARS = 64;
inline constexpr std::size_t MAX_SUGGEST_LANGUAGES = 4;
inline constexpr std::size_t MAX_LANGUAGE_QUERY = 16;

commands::Reply spell_check_text_command(const commands::SpellCheckTextArgs& args, framework::Invocation& invocation,
                                         commands::CommandServices& services);
commands::Reply spell_suggest_command(const commands::SpellSuggestArgs& args, framework::Invocation& invocation,
                                      commands::CommandServices& services);
commands::Reply spell_languages_command(const commands::SpellLanguagesArgs& args, framework::Invocation& invocation,
                                        commands::CommandServices& services);
commands::Reply spell_add_word_command(const commands::SpellAddWordArgs& args, framework::Invocation& invocation,
                                       commands::CommandServices& services);

// The process's spell checker over the system's dictionaries, created on first use.
tuvimo::spellcheck::SpellCheckService& system_spell_check_service();

}  // namespace tuvimo::app::spellcheck
