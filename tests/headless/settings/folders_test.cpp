/*
 * Checks that config_dir, data_dir, captures_dir and cache_dir read HOME and the XDG variables
 * again on each call, and ignore values that aren't absolute paths. Each folder must be created
 * with mode 0700. get_captures_dir must answer the same captures path as a JSON string.
 */
#include "settings/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::answer;
using testing::TemporaryProfile;

// Returns permission bits only; if stat fails, the zeroed struct gives 0, which fails the 0700
// check.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 0777;
}

TEST(Folders, FollowTheEnvironmentOnEveryCall) {
  struct FolderCase {
    const char* name;
    std::function<void(const std::filesystem::path& root)> environment;
    const char* config;  // relative to the case's root
    const char* data;
    const char* cache;
  };
  const FolderCase cases[] = {
      {"XDG folders set",
       [](auto& root) {
         setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
         setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
         setenv("XDG_CACHE_HOME", (root / "cached").c_str(), 1);
       },
       "cfg/vantreldesktop", "share/vantreldesktop", "cached/vantreldesktop"},
      {"XDG folders unset",
       [](auto&) {
         unsetenv("XDG_CONFIG_HOME");
         unsetenv("XDG_DATA_HOME");
         unsetenv("XDG_CACHE_HOME");
       },
       "home/.config/vantreldesktop", "home/.local/share/vantreldesktop",
       "home/.cache/vantreldesktop"},
      {"relative XDG folders are ignored",
       [](auto&) {
         // An empty value and relative paths must all fall back to the folders under HOME.
         setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
         setenv("XDG_DATA_HOME", "", 1);
         setenv("XDG_CACHE_HOME", "relative/cache", 1);
       },
       "home/.config/vantreldesktop", "home/.local/share/vantreldesktop",
       "home/.cache/vantreldesktop"},
  };
  // HOME and XDG_CACHE_HOME are restored after the loop; the optional tells an unset cache
  // variable apart from an empty one.
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  const char* old_cache = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved_cache =
      old_cache ? std::optional<std::string>(old_cache) : std::nullopt;
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    // Each case points HOME into its own temporary root before setting the XDG variables, so the
    // expected paths can be written relative to that root.
    setenv("HOME", (profile.root / "home").c_str(), 1);
    c.environment(profile.root);
    EXPECT_EQ(*config_dir(), profile.root / c.config);
    EXPECT_EQ(*data_dir(), profile.root / c.data);
    EXPECT_EQ(*captures_dir(), profile.root / c.data / "captures");
    EXPECT_EQ(*cache_dir(), profile.root / c.cache);
    EXPECT_EQ(answer("get_captures_dir", "{}"),
              nlohmann::json((profile.root / c.data / "captures").string()).dump());
    // The calls above must have created every folder, including the captures folder inside data.
    for (const auto& folder : {profile.root / c.config, profile.root / c.data,
                               profile.root / c.data / "captures", profile.root / c.cache}) {
      EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
  }
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_cache) {
    setenv("XDG_CACHE_HOME", saved_cache->c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace vantrel
