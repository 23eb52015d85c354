/*
 * Declares the program's identity records and the semantic version type with its parser and
 * printer. The product name, identifier and package name are fixed here, and the version text
 * comes from the build's VANTREL_VERSION definition, parsed when the application context is built.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Empty when absent; to_text adds the '-' or '+' part only when the field is non-empty.
  std::string pre_release;
  std::string build;
};

// "0.2.2", "1.0.0-rc.1+linux": the forms a version constant may take.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);
std::string to_text(const SemanticVersion& version);

struct PackageRecord {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct Identity {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  PackageRecord package;
};

inline constexpr std::string_view built_in_product_name = "Vantrel";
// The project's version, given by the build.
inline constexpr std::string_view built_in_version_text = VANTREL_VERSION;
inline constexpr std::string_view built_in_identifier = "com.vantrel.desktop";
inline constexpr std::string_view built_in_package_name = "vantrel-desktop";

}  // namespace vantrel
