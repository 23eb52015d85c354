/*
 * Assembles the fixed application configuration from compile-time constants and checks each one
 * before use. The version text must parse, the development server address must be http or https,
 * the deep-link settings must be JSON with an array of strings at desktop.schemes, and no window
 * pattern in either grant table may be empty. The first failing check returns its message, and no
 * context is built.
 */
#include "config/app_context.h"

#include <nlohmann/json.hpp>

#include "config/permissions.h"

namespace vantrel {
namespace {

constexpr std::string_view dev_server_url = "http://localhost:1420";
constexpr std::string_view pages_folder = "../dist";
constexpr std::string_view deep_link_settings =
    R"({"desktop":{"schemes":["vantrel"]},"mobile":[]})";

std::expected<std::vector<std::string>, std::string> desktop_schemes(std::string_view settings) {
  // Parsing with exceptions turned off yields a discarded value on bad JSON, which the next check
  // tests instead of catching a throw.
  const auto json = nlohmann::json::parse(settings, nullptr, false);
  if (json.is_discarded() || !json.contains("desktop") || !json["desktop"].contains("schemes") ||
      !json["desktop"]["schemes"].is_array()) {
    return std::unexpected("invalid deep-link settings " + std::string(settings));
  }
  std::vector<std::string> schemes;
  // A single non-string entry fails the whole list rather than being skipped.
  for (const auto& scheme : json["desktop"]["schemes"]) {
    if (!scheme.is_string()) {
      return std::unexpected("invalid deep-link scheme in " + std::string(settings));
    }
    schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

std::expected<void, std::string> check_grant_patterns() {
  for (const auto table : {allowed_commands(), program_command_grants()}) {
    for (const AllowedCommand& command : table) {
      for (const GrantEntry& grant : command.grants) {
        for (std::string_view pattern : grant.windows) {
          // An empty pattern would match only an empty label under matches_window_pattern, so it
          // is refused here as a build error.
          if (pattern.empty()) {
            return std::unexpected("empty window pattern for " + std::string(command.key));
          }
        }
      }
    }
  }
  return {};
}

}  // namespace

std::expected<AppContext, std::string> build_app_context(PageTable pages) {
  auto version = parse_semantic_version(built_in_version_text);
  if (!version) {
    return std::unexpected(version.error());
  }
  if (!dev_server_url.starts_with("http://") && !dev_server_url.starts_with("https://")) {
    return std::unexpected("invalid development server address " + std::string(dev_server_url));
  }
  auto schemes = desktop_schemes(deep_link_settings);
  if (!schemes) {
    return std::unexpected(schemes.error());
  }
  if (auto patterns = check_grant_patterns(); !patterns) {
    return std::unexpected(patterns.error());
  }

  AppContext context;
  context.identity =
      Identity{std::string(built_in_product_name), *version, std::string(built_in_identifier),
               PackageRecord{std::string(built_in_product_name),
                             *version,
                             {},
                             "",
                             std::string(built_in_package_name)}};
  context.dev_server_url = dev_server_url;
  context.pages_folder = pages_folder;
  // Points at the function-local static icon, which lives for the rest of the program, so the
  // pointer stays valid.
  context.default_icon = &default_window_icon();
  context.deep_link_schemes = std::move(*schemes);
  // PageTable is a span, so the context refers to the caller's table without copying it; that
  // table must outlive the context.
  context.pages = pages;
  return context;
}

}  // namespace vantrel
