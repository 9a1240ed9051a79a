#pragma once
// The engine takes any switch in QTWEBENGINE_CHROMIUM_FLAGS and silently ignores one it does not
// know, so a misspelt or retired switch only costs what it was meant to bring. The shell looks the
// names up in the engine library's read-only strings once, off the start path, and logs each one
// it does not find.

#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::framework {

// The switch names in a flags text ("--a --b=1 -c x" → a, b, c), each once, in order; words that
// are not switches (values after a blank) are skipped.
std::vector<std::string> switch_names(std::string_view flags);

// The names that `strings` (the engine's read-only data: NUL-separated texts) does not hold as a
// whole text of their own.
std::vector<std::string> unknown_switches(const std::vector<std::string>& names, std::string_view strings);

// The read-only data section of the shared library holding the engine; empty when it cannot be
// read.
std::string engine_library_strings();

// On a thread of its own: checks the flags and prints one line per unknown switch. Returns at once.
void check_engine_switches_later(std::string flags);

}  // namespace tuvimo::framework
