/*
 * Gathers the paths the sandbox has to cover, as plain strings in a fixed order: homes first, then
 * the program's own places, then the session's runtime folders. Nothing here looks at the disk, so
 * a path may be missing or be a link; HiddenPlaces in shell_sandbox.cpp resolves them and drops
 * those that do not exist.
 */
#include "internal/tools/shell/sandbox_hidden_paths.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "internal/base/text.h"
#include "internal/platform/default_credential_store.h"

namespace velmar::tools::shell {
namespace {

// Compares spelling only: "/home/a" and "/home/a/" would both stay. The first occurrence keeps its
// position.
void AddOnce(std::vector<std::string>& paths, std::string path) {
  if (base::TrimSpace(path).empty()) return;
  if (std::ranges::find(paths, path) == paths.end()) paths.push_back(std::move(path));
}

}  // namespace

ProgramPrivatePaths ProgramPrivatePaths::For(const std::string& config_path, const std::string& state_folder,
                                             const std::string& database) {
  ProgramPrivatePaths paths{
      .SettingsFolder = std::filesystem::path(config_path).parent_path().lexically_normal().string(),
      .StateFolder = state_folder,
      .Files = {platform::FallbackCredentialPathFor(config_path)},
  };
  // The empty suffix stands for the database file itself.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) paths.Files.push_back(database + suffix);
  return paths;
}

std::vector<std::string> sandboxHomeFolders(const config::Env& env) {
  std::vector<std::string> homes;
  // UserDatabaseHome can be unset, so it is tested before it is called.
  for (const auto& home : {env.LookupEnv("HOME"), env.UserDatabaseHome ? env.UserDatabaseHome() : std::nullopt}) {
    if (home) AddOnce(homes, *home);
  }
  return homes;
}

std::vector<std::string> sandboxHiddenPaths(const ProgramPrivatePaths& program, const config::Env& env) {
  std::vector<std::string> paths = sandboxHomeFolders(env);
  AddOnce(paths, program.SettingsFolder);
  AddOnce(paths, program.StateFolder);
  for (const std::string& file : program.Files) AddOnce(paths, file);
  AddOnce(paths, "/run/user/" + std::to_string(::getuid()));
  if (auto runtime = env.LookupEnv("XDG_RUNTIME_DIR")) AddOnce(paths, *runtime);
  return paths;
}

}  // namespace velmar::tools::shell
