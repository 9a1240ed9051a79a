#pragma once
// Values of freedesktop desktop entries (.desktop files), escaped as the Desktop Entry rules say,
// for the entries the shell writes (autostart, the program's own entry with its actions).

#include <string>
#include <string_view>

namespace tuvimo::framework::services {

// A string value: backslash, newline, tab and carriage return escaped, a leading space as "\s",
// so a value can never end its line or start another key.
std::string desktop_value(std::string_view text);

// One argument of an Exec line: quoted and escaped by the desktop-entry rules, "%" doubled, then
// escaped as a string value.
std::string exec_argument(std::string_view argument);

}  // namespace tuvimo::framework::services
