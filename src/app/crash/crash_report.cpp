#include "app/crash/crash_report.h"

#include <set>

#include "framework/json/outside_json.h"

namespace tuvimo::app::crash {
namespace {

using nlohmann::json;

std::optional<std::string_view> view(const std::optional<std::string>& value) {
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

std::expected<std::string, std::string> text_field(const json& value, const char* key) {
  if (!value.is_string()) return std::unexpected(std::string("invalid type of ") + key);
  return value.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text_field(const json* value, const char* key) {
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(std::string("invalid type of ") + key);
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<std::uint64_t, std::string> at_field(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::unexpected(std::string("at must be a non-negative integer"));
}

constexpr const char* kKeys[] = {"kind", "message", "location", "thread", "backtrace",
                                 "app_version", "os", "arch", "at"};

// Fields in the record's order; null pointers for keys that are missing.
std::expected<CrashReport, std::string> from_fields(const json* const (&f)[9]) {
  for (int required : {0, 1, 5, 6, 7, 8}) {
    if (!f[required]) return std::unexpected(std::string("missing field ") + kKeys[required]);
  }
  CrashReport report;
  auto take = [](auto field, auto& into) -> std::optional<std::string> {
    if (!field) return std::move(field.error());
    into = std::move(*field);
    return std::nullopt;
  };
  std::optional<std::string> error;
  if ((error = take(text_field(*f[0], "kind"), report.kind)) ||
      (error = take(text_field(*f[1], "message"), report.message)) ||
      (error = take(optional_text_field(f[2], "location"), report.location)) ||
      (error = take(optional_text_field(f[3], "thread"), report.thread)) ||
      (error = take(optional_text_field(f[4], "backtrace"), report.backtrace)) ||
      (error = take(text_field(*f[5], "app_version"), report.app_version)) ||
      (error = take(text_field(*f[6], "os"), report.os)) || (error = take(text_field(*f[7], "arch"), report.arch)) ||
      (error = take(at_field(*f[8]), report.at))) {
    return std::unexpected(std::move(*error));
  }
  return report;
}

}  // namespace

ReportView view_of(const CrashReport& report) {
  return {report.kind, report.message, view(report.location), view(report.thread), view(report.backtrace),
          report.app_version, report.os, report.arch, report.at};
}

std::string render_report_file(const CrashReport& report) {
  ReportView fields = view_of(report);
  std::string text(rendered_size_bound(fields), '\0');
  TextBuffer out(text.data(), text.size());
  render_report(fields, out);
  text.resize(out.size());
  return text;
}

std::expected<CrashReport, std::string> parse_crash_report(std::string_view text) {
  // A byte-order mark is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark"));
  bool duplicate = false;
  std::set<std::string> keys;
  json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  auto read = framework::read_outside_json(text, {}, note_keys);
  if (!read) return std::unexpected(read.error() == "not valid JSON" ? std::string("not JSON") : read.error());
  const json& value = *read;
  if (duplicate) return std::unexpected(std::string("a key given twice"));

  const json* fields[9] = {};
  if (value.is_object()) {
    for (std::size_t i = 0; i < 9; ++i) {
      auto it = value.find(kKeys[i]);
      if (it != value.end()) fields[i] = &*it;
    }
  } else if (value.is_array()) {
    if (value.size() != 9) return std::unexpected("an array of " + std::to_string(value.size()) + " values");
    for (std::size_t i = 0; i < 9; ++i) fields[i] = &value[i];
  } else {
    return std::unexpected(std::string("neither an object nor an array"));
  }
  return from_fields(fields);
}

nlohmann::json to_json(const CrashReport& report) {
  auto optional = [](const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); };
  return json{{"kind", report.kind},
              {"message", report.message},
              {"location", optional(report.location)},
              {"thread", optional(report.thread)},
              {"backtrace", optional(report.backtrace)},
              {"app_version", report.app_version},
              {"os", report.os},
              {"arch", report.arch},
              {"at", report.at}};
}

}  // namespace tuvimo::app::crash
