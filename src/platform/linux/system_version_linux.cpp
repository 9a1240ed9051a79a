#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "platform/system_version.h"

namespace tuvimo::platform {
namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SystemVersion read_system_version() {
  SystemVersion version;
  utsname names{};
  if (uname(&names) == 0) {
    version.kernel_name = names.sysname;
    version.kernel_release = names.release;
  }
  // The distribution's own file first, the vendor default second (os-release(5)).
  std::string os_release = read_text("/etc/os-release");
  if (os_release.empty()) os_release = read_text("/usr/lib/os-release");
  version.distribution = distribution_from_os_release(os_release);
  return version;
}

}  // namespace

const SystemVersion& system_version() {
  static const SystemVersion version = read_system_version();
  return version;
}

}  // namespace tuvimo::platform
