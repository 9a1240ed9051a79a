#include "framework/runtime/engine_switches.h"

#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <dlfcn.h>
#include <elf.h>

namespace tuvimo::framework {

std::vector<std::string> switch_names(std::string_view flags) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < flags.size()) {
    const std::size_t start = flags.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(flags.find(' ', start), flags.size());
    std::string_view word = flags.substr(start, end - start);
    at = end;
    if (!word.starts_with('-')) continue;
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    word = word.substr(0, word.find('='));
    if (word.empty()) continue;
    if (std::find(names.begin(), names.end(), word) == names.end()) names.emplace_back(word);
  }
  return names;
}

std::vector<std::string> unknown_switches(const std::vector<std::string>& names, std::string_view strings) {
  std::vector<std::string> unknown;
  for (const auto& name : names) {
    // A whole text: NUL before and after (the data section starts with one).
    const std::string needle = name + '\0';
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    bool found = false;
    for (auto at = strings.begin(); !found;) {
      at = std::search(at, strings.end(), searcher);
      if (at == strings.end()) break;
      found = at != strings.begin() && *(at - 1) == '\0';
      ++at;
    }
    if (!found) unknown.push_back(name);
  }
  return unknown;
}

std::string engine_library_strings() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&QWebEngineProfile::staticMetaObject), &info) || !info.dli_fname) return {};
  std::ifstream file(info.dli_fname, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()), static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return {};
  }
  const auto read = [&file](std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(bytes.data(), static_cast<std::streamsize>(size))) bytes.clear();
    return bytes;
  };
  const Elf64_Shdr& names_section = sections[header.e_shstrndx];
  if (names_section.sh_size > (1u << 20)) return {};
  const std::string names = read(names_section.sh_offset, names_section.sh_size);
  for (const auto& section : sections) {
    if (section.sh_name >= names.size() || std::strcmp(names.c_str() + section.sh_name, ".rodata") != 0) continue;
    if (section.sh_size > (256u << 20)) return {};
    return std::string(1, '\0') + read(section.sh_offset, section.sh_size);
  }
  return {};
}

void check_engine_switches_later(std::string flags) {
  auto names = switch_names(flags);
  if (names.empty()) return;
  std::thread([names = std::move(names)] {
    const std::string strings = engine_library_strings();
    if (strings.empty()) {
      std::fprintf(stderr, "[Shell] the engine's switches could not be read; the flags are not checked\n");
      return;
    }
    for (const auto& name : unknown_switches(names, strings)) {
      std::fprintf(stderr, "[Shell] the engine does not know the switch --%s; it has no effect\n", name.c_str());
    }
    std::fflush(stderr);
  }).detach();
}

}  // namespace tuvimo::framework
