#include "config/app_context.h"

#include <nlohmann/json.hpp>

#include "config/permissions.h"

namespace vantrel {
namespace {

constexpr std::string_view kDevServerUrl = "http://localhost:1420";
constexpr std::string_view kPagesFolder = "../dist";
constexpr std::string_view kDeepLinkSettings = R"({"desktop":{"schemes":["vantrel"]},"mobile":[]})";

std::expected<std::vector<std::string>, std::string> desktop_schemes(std::string_view settings) {
  const auto json = nlohmann::json::parse(settings, nullptr, false);
  if (json.is_discarded() || !json.contains("desktop") || !json["desktop"].contains("schemes") ||
      !json["desktop"]["schemes"].is_array())
    return std::unexpected("invalid deep-link settings " + std::string(settings));
  std::vector<std::string> schemes;
  for (const auto& scheme : json["desktop"]["schemes"]) {
    if (!scheme.is_string())
      return std::unexpected("invalid deep-link scheme in " + std::string(settings));
    schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

std::expected<void, std::string> check_grant_patterns() {
  for (const AllowedCommand& command : allowed_commands()) {
    for (const GrantEntry& grant : command.grants) {
      for (std::string_view pattern : grant.windows) {
        if (pattern.empty())
          return std::unexpected("empty window pattern for " + std::string(command.key));
      }
    }
  }
  return {};
}

}  // namespace

std::expected<AppContext, std::string> build_app_context(PageTable pages) {
  auto version = parse_semantic_version(kVersionText);
  if (!version)
    return std::unexpected(version.error());
  if (!kDevServerUrl.starts_with("http://") && !kDevServerUrl.starts_with("https://"))
    return std::unexpected("invalid development server address " + std::string(kDevServerUrl));
  auto schemes = desktop_schemes(kDeepLinkSettings);
  if (!schemes)
    return std::unexpected(schemes.error());
  if (auto patterns = check_grant_patterns(); !patterns)
    return std::unexpected(patterns.error());

  AppContext context;
  context.identity = Identity{
      std::string(kProductName), *version, std::string(kIdentifier),
      PackageRecord{std::string(kProductName), *version, {}, "", std::string(kPackageName)}};
  context.dev_server_url = kDevServerUrl;
  context.pages_folder = kPagesFolder;
  context.default_icon = &default_window_icon();
  context.deep_link_schemes = std::move(*schemes);
  context.pages = pages;
  return context;
}

}  // namespace vantrel
