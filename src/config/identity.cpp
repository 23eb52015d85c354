/*
 * Parses and prints semantic version texts of the form major.minor.patch, with an optional
 * pre-release after '-' and an optional build after '+'. Parsing peels off the build first, then
 * the pre-release from what is left, then reads three dot-separated numbers. Any failure returns
 * an error that names the whole text.
 */
#include "config/identity.h"

#include <charconv>

namespace vantrel {
namespace {

bool is_identifier_text(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  // Each dot-separated part must be non-empty and hold only ASCII letters, digits and '-'. A
  // leading, trailing or doubled dot gives an empty part and fails, so "rc.1" passes and "rc..1"
  // does not.
  for (std::string_view::size_type start = 0; start <= text.size();) {
    auto dot = text.find('.', start);
    auto part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) {
      return false;
    }
    for (char c : part) {
      const bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) {
        return false;
      }
    }
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  return true;
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view part,
                                                       std::string_view whole) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Refuses empty text, anything from_chars cannot read in full (including values beyond 64 bits)
  // and leading zeros such as "01"; "0" alone passes.
  if (part.empty() || error != std::errc{} || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0')) {
    return std::unexpected("invalid version \"" + std::string(whole) + "\"");
  }
  return value;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // '+' is split off first, so a '-' inside the build, as in "1.0.0+a-b", stays with the build and
  // does not start a pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!is_identifier_text(version.build)) {
      return std::unexpected("invalid version \"" + std::string(text) + "\"");
    }
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!is_identifier_text(version.pre_release)) {
      return std::unexpected("invalid version \"" + std::string(text) + "\"");
    }
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::unexpected("invalid version \"" + std::string(text) + "\"");
    }
    auto number = parse_number(core.substr(0, dot), text);
    if (!number) {
      return std::unexpected(number.error());
    }
    *fields[i] = *number;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return version;
}

std::string to_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) {
    text += "-" + version.pre_release;
  }
  if (!version.build.empty()) {
    text += "+" + version.build;
  }
  return text;
}

}  // namespace vantrel
