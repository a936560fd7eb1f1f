/*
 * Checks where the store file is placed for a given set of environment variables. The variables
 * come from a map passed in as a lookup function, so the tests neither read nor change the real
 * environment.
 */
#include "src/shell/store_location.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vesper::shell {
namespace {

// The returned function owns the map, so it may outlive the argument.
EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    // An empty variable comes back as an empty string and a missing one as nullopt, so the two can
    // be tested apart.
    if (auto found = variables.find(name); found != variables.end()) return found->second;
    return std::nullopt;
  };
}

#ifndef __APPLE__
TEST(StoreLocation, FollowsXdgDataHomeOrFallsBackToTheHomeFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::filesystem::path expected;
  };
  // Only an absolute XDG_DATA_HOME counts; empty or relative values fall back to .local/share
  // under HOME.
  const std::vector<Case> cases = {
      {"XDG_DATA_HOME set",
       {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}},
       "/data/Vesper/app.store"},
      {"XDG_DATA_HOME unset", {{"HOME", "/home/ann"}}, "/home/ann/.local/share/Vesper/app.store"},
      {"XDG_DATA_HOME empty",
       {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}},
       "/home/ann/.local/share/Vesper/app.store"},
      {"XDG_DATA_HOME relative",
       {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}},
       "/home/ann/.local/share/Vesper/app.store"},
  };
  for (const auto& [name, variables, expected] : cases) {
    EXPECT_EQ(store_file_path("Vesper", environment_of(variables)), expected) << name;
  }
}
#endif

// The home folder found depends on the account, so only the path's shape is checked.
TEST(StoreLocation, WithoutHomeTheUserDatabaseDecides) {
  const auto path = store_file_path("Vesper", environment_of({}));
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->parent_path().filename(), "Vesper");
}

}  // namespace
}  // namespace vesper::shell
