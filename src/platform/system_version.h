#pragma once
// The running system's version, as crash reports and diagnostics name it.

#include <string>
#include <string_view>

namespace tuvimo::platform {

struct SystemVersion {
  std::string kernel_name;     // "Linux"
  std::string kernel_release;  // "6.1.0-18-amd64"
  std::string distribution;    // "Debian GNU/Linux 12 (bookworm)"; "" when unknown
};

// Read once on first use and kept for the process; safe from any thread.
const SystemVersion& system_version();

// One line: the kernel name and release, then the distribution in parentheses when known,
// e.g. "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))".
std::string describe_system(const SystemVersion& version);

// The distribution's name from the text of an os-release file: PRETTY_NAME, else NAME with
// VERSION_ID; "" when neither is there.
std::string distribution_from_os_release(std::string_view text);

}  // namespace tuvimo::platform
