#include "internal/plugins/service.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/mcp/server_group.h"
#include "internal/plugins/installed_files.h"
#include "internal/plugins/mcp_definitions.h"
#include "internal/plugins/official_packages.h"
#include "internal/plugins/package_paths.h"
#include "internal/plugins/package_verification.h"
#include "internal/plugins/plugin_error.h"
#include "internal/plugins/unpack_budget.h"
#include "internal/resources/plugin_skills.h"

namespace velmar::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryPrefix = ".install-";
constexpr std::string_view kNoPermissionAsked = "none";

// Removes a folder with all it holds when the installation ends, whatever the outcome; after the
// rename the path no longer exists and nothing is removed.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The folders of a path that do not exist yet, below a folder that does: what an attempt that
// fails takes away again, so that it leaves the plugin folders as they were. Only empty folders
// go, except the leaf when asked: another installation may be using a shared parent meanwhile.
class MissingFolders {
 public:
  MissingFolders(const fs::path& leaf, const fs::path& base) {
    std::error_code ec;
    for (fs::path p = leaf; p != base && p.has_relative_path() && !fs::exists(p, ec); p = p.parent_path()) {
      missing_.push_back(p);
    }
  }
  void Remove(bool with_leaf_content) const {
    std::error_code ignored;
    if (with_leaf_content && !missing_.empty()) fs::remove_all(missing_.front(), ignored);
    for (const fs::path& folder : missing_) ::rmdir(folder.c_str());
  }

 private:
  std::vector<fs::path> missing_;  // deepest first
};

// Runs its work when it goes out of scope, unless dismissed.
class OnFailure {
 public:
  explicit OnFailure(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~OnFailure() {
    if (undo_) undo_();
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;
  void Dismiss() { undo_ = nullptr; }

 private:
  std::function<void()> undo_;
};

base::Status makeFolders(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return base::Fail(base::OSError("mkdir", path, ec.value()));
  return base::Ok();
}

// The parents of target below folder, each new one 0755; none may be a symbolic link.
base::Status makeParents(const fs::path& folder, const fs::path& relative_parent) {
  fs::path partial = folder;
  for (const fs::path& part : relative_parent) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
      return base::Fail(base::OSError("mkdir", partial, errno));
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0) return base::Fail(base::OSError("lstat", partial, errno));
    if (!S_ISDIR(st.st_mode)) return base::Fail(base::OSError("mkdir", partial, ENOTDIR));
  }
  return base::Ok();
}

base::Status writeNewFile(const std::string& target, std::string_view content, mode_t mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::Fail(base::OSError("open", target, errno));
  base::Status written = base::Ok();
  // The mode asked of open passes through the umask; the package's marks are kept as they are.
  if (::fchmod(fd, mode) != 0) written = base::Fail(base::OSError("chmod", target, errno));
  while (written && !content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      written = base::Fail(base::OSError("write", target, errno));
      break;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && written) written = base::Fail(base::OSError("close", target, errno));
  return written;
}

// A package built into the program that fails its own verification is the build's fault, not
// the user's.
base::Error brokenOfficialPackage() {
  return base::Error::New("官方插件包校验失败", base::ErrorKind::kInternal);
}

std::string installationTime(const base::Clock& clock) {
  const base::Time now = clock.Now();
  return base::Time::FromUnix(now.Unix(), 0, now.OffsetSeconds()).FormatRFC3339Nano();
}

}  // namespace

std::vector<std::string> unique(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (const std::string& value : values) {
    const std::string_view trimmed = base::TrimSpace(value);
    if (trimmed.empty() || seen.contains(trimmed)) continue;
    seen.insert(trimmed);
    out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> discoverPluginSkillNames(const std::string& folder, std::string_view plugin_id) {
  std::vector<std::string> names;
  for (const resources::SkillEntry& skill : resources::DiscoverPluginSkillEntries(folder, plugin_id)) {
    if (skill.UserInvocable && !skill.DisableModelInvocation) names.push_back(skill.Name);
  }
  std::sort(names.begin(), names.end());
  return unique(names);
}

std::shared_ptr<Service> Service::New(std::string_view state_path, std::shared_ptr<store::SettingsStore> store,
                                      mcp::LoadOptions load) {
  return std::make_shared<Service>(ServiceOptions{.StatePath = std::string(state_path),
                                                  .Store = std::move(store),
                                                  .Trusted = defaultTrustedPublishers(),
                                                  .Official = embeddedOfficialPackages(),
                                                  .Load = std::move(load)});
}

Service::Service(ServiceOptions options)
    : store_(std::move(options.Store)),
      installed_root_(
          (fs::path(std::string(base::TrimSpace(options.StatePath))) / "plugins" / "installed").string()),
      data_root_((fs::path(std::string(base::TrimSpace(options.StatePath))) / "plugins" / "data").string()),
      trusted_keys_(std::move(options.Trusted)),
      official_(std::move(options.Official)),
      clock_(options.Clock != nullptr ? *options.Clock : base::SystemClock()),
      load_(std::move(options.Load)) {
  resources::SetPluginSkillRoot(installed_root_);
  repairInterruptedInstallations();
}

// A process killed half-way leaves a temporary folder (killed while extracting or inspecting), a
// folder whose record was never written (killed right after the rename) or is already gone (killed
// while uninstalling), or a data folder of a plugin no longer recorded. Each is removed, so that the
// plugin can be installed again instead of failing at the rename. A record whose folder is gone
// (the folder removed by hand, or a rename lost to a power cut) is dropped, so that the plugin is
// not listed as installed while it cannot run, and can be installed again.
void Service::repairInterruptedInstallations() const {
  const auto removeAll = [](const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  };
  std::error_code ec;
  for (fs::directory_iterator it(installed_root_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kTemporaryPrefix)) removeAll(it->path());
  }
  // Without the records nothing else can be told apart; the next start tries again.
  auto settings = store_->GetSettings(base::Context::Background());
  if (!settings) return;
  std::set<std::string> recorded;
  for (const domain::PluginInstallation& installed : settings->Plugins.Installations) {
    // Named as the folders are: a record names its folder by its ID trimmed.
    if (auto id = validPluginID(installed.ID)) recorded.insert(*id);
  }
  for (const std::string& root : {installed_root_, data_root_}) {
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!recorded.contains(it->path().filename().string())) removeAll(it->path());
    }
  }
  const auto folderGone = [&](const domain::PluginInstallation& installed) {
    auto id = validPluginID(installed.ID);
    struct stat st {};
    return id && ::lstat(installedFolder(*id).c_str(), &st) != 0 && errno == ENOENT;
  };
  if (std::none_of(settings->Plugins.Installations.begin(), settings->Plugins.Installations.end(), folderGone)) return;
  auto dropped = store_->UpdateSettings(base::Context::Background(), [&](domain::Settings current) {
    std::erase_if(current.Plugins.Installations, folderGone);
    return base::Result<domain::Settings>(std::move(current));
  });
  (void)dropped;  // a failed write leaves the record for the next start, which tries again
}

std::string Service::installedFolder(const std::string& id) const {
  return (fs::path(installed_root_) / id).string();
}
std::string Service::dataFolder(const std::string& id) const { return (fs::path(data_root_) / id).string(); }

std::shared_ptr<mcp::ServerGroup> Service::serversOf(const std::string& id) const {
  std::lock_guard lock(servers_mu_);
  std::shared_ptr<mcp::ServerGroup>& group = servers_[id];
  if (!group) group = std::make_shared<mcp::ServerGroup>();
  return group;
}

mcp::LoadOptions Service::loadInto(std::shared_ptr<mcp::ServerGroup> group) const {
  mcp::LoadOptions options = load_;
  options.Group = std::move(group);
  return options;
}

base::Result<std::vector<OfficialPlugin>> Service::OfficialCatalog() const {
  std::vector<OfficialPlugin> catalog;
  for (const auto& [file, bytes] : official_) {
    auto verified = verifyRawPackage(bytes, trusted_keys_, false);
    if (!verified) return base::Fail(brokenOfficialPackage());
    const Manifest& m = verified->Manifest;
    catalog.push_back({.ID = m.ID,
                       .Name = m.ShownName(),
                       .Version = m.Version,
                       .Description = m.Description,
                       .Author = m.AuthorName,
                       .PublisherKeyID = m.PublisherKeyID,
                       .Digest = verified->Digest,
                       .Platforms = unique(m.Platforms),
                       .Permissions = unique(m.Permissions),
                       .ApprovalMode = m.ApprovalMode,
                       .Supported = m.Supports(currentPlatform())});
  }
  std::sort(catalog.begin(), catalog.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return catalog;
}

base::Result<Installed> Service::InstallOfficial(const base::Context& ctx, std::string_view id) const {
  VELMAR_ASSIGN_OR_RETURN(std::string wanted, validPluginID(id));
  for (const auto& [file, bytes] : official_) {
    auto verified = verifyRawPackage(bytes, trusted_keys_, false);
    if (!verified) return base::Fail(brokenOfficialPackage());
    if (verified->Manifest.ID == wanted) return InstallZip(ctx, bytes, "official");
  }
  return base::Fail(packageError("官方插件不存在"));
}

base::Status Service::ensureNotInstalled(const base::Context& ctx, const std::string& id) const {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, store_->GetSettings(ctx));
  for (const domain::PluginInstallation& installed : settings.Plugins.Installations) {
    if (installed.ID == id) return base::Fail(packageError("插件已经安装，请先卸载当前版本"));
  }
  return base::Ok();
}

base::Status Service::extractVerifiedPackage(const std::string& folder,
                                             const VerifiedPackage& package) const {
  // The declared sizes were checked, but only what is written counts: the bound holds whatever
  // the entries declared.
  UnpackBudget budget;
  // The file table is a sorted map: paths in ascending byte order.
  for (const auto& [relative, entry] : package.Files) {
    const fs::path target = (fs::path(folder) / fs::path(relative)).lexically_normal();
    if (!pathInside(folder, target.string()) || target == fs::path(folder)) {
      return base::Fail(packageError("插件包包含越界路径"));
    }
    VELMAR_TRY(makeParents(folder, fs::path(relative).parent_path()));
    auto content = budget.ReadUpTo(*package.Archive, entry, kMaxUnpackedBytes);
    if (!content && base::Is(content.error(), kErrUnpackedTooLarge)) {
      return base::Fail(packageError("插件解压后超过 64MB"));
    }
    if (!content) return base::Fail(content.error());
    VELMAR_TRY(writeNewFile(target.string(), *content, entry.HasExecuteBit() ? 0755 : 0644));
  }
  return base::Ok();
}

base::Result<Installed> Service::inspectInstalled(const base::Context& ctx, const std::string& folder,
                                                  std::string_view source, const VerifiedPackage& package,
                                                  std::shared_ptr<mcp::ServerGroup> servers_started) const {
  const Manifest& m = package.Manifest;
  VELMAR_ASSIGN_OR_RETURN(auto servers, readMCPSettings({.Root = folder, .Data = dataFolder(m.ID)}, m));
  auto tools = mcp::LoadToolsWithPermission(ctx, servers, kNoPermissionAsked, loadInto(std::move(servers_started)));
  if (!tools) return base::Fail(packageError("连接插件 MCP 失败，请确认插件程序可以在本机运行"));
  std::vector<std::string> server_names;
  for (const auto& server : servers) server_names.push_back(server.Name);
  std::vector<std::string> tool_names;
  for (const auto& tool : *tools) tool_names.push_back(tool->Spec().Name);
  domain::PluginInstallation record{.ID = m.ID,
                                    .Name = m.ShownName(),
                                    .Version = m.Version,
                                    .Description = m.Description,
                                    .Author = m.AuthorName,
                                    .Source = std::string(source),
                                    .Enabled = true,
                                    .InstalledAt = installationTime(clock_),
                                    .PublisherKeyID = m.PublisherKeyID,
                                    .SignatureVerified = true,
                                    .Digest = package.Digest,
                                    .Platforms = unique(m.Platforms),
                                    .Permissions = unique(m.Permissions),
                                    .ApprovalMode = m.ApprovalMode,
                                    .Skills = discoverPluginSkillNames(folder, m.ID),
                                    .MCPServers = unique(server_names),
                                    .MCPToolNames = unique(tool_names)};
  return Installed{.Tools = std::move(*tools), .Installation = std::move(record)};
}

base::Result<Installed> Service::InstallZip(const base::Context& ctx, std::string_view bytes,
                                            std::string_view source) const {
  if (bytes.empty() || bytes.size() > kMaxPackageBytes)
    return base::Fail(packageError("插件包为空或超过 64MB"));
  VELMAR_ASSIGN_OR_RETURN(VerifiedPackage package, verifyRawPackage(bytes, trusted_keys_, true));
  const std::string& id = package.Manifest.ID;
  VELMAR_TRY(ensureNotInstalled(ctx, id));
  const fs::path plugins_root = fs::path(installed_root_).parent_path().parent_path();
  const MissingFolders new_roots(installed_root_, plugins_root);
  const MissingFolders new_data(dataFolder(id), plugins_root);
  // Declared before the temporary folder, so that it runs after that folder is gone.
  OnFailure undo([&] {
    new_data.Remove(true);
    new_roots.Remove(false);
  });
  VELMAR_TRY(makeFolders(installed_root_));

  std::string pattern =
      (fs::path(installed_root_) / (std::string(kTemporaryPrefix) + id + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return base::Fail(base::OSError("mkdtemp", pattern, errno));
  const TemporaryFolder temporary(pattern);
  // The inspection's servers run from the folders a failure removes: declared after them, so that
  // the servers end first.
  const auto inspection = std::make_shared<mcp::ServerGroup>();
  OnFailure stop_inspection([&] { inspection->StopAll(); });
  VELMAR_TRY(extractVerifiedPackage(temporary.path(), package));
  VELMAR_ASSIGN_OR_RETURN(Installed installed, inspectInstalled(ctx, temporary.path(), source, package, inspection));

  // Never over an existing folder, even an empty one, which a plain rename would replace.
  const std::string target = installedFolder(id);
  if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return base::Fail(base::OSError("rename", temporary.path(), errno));
  }
  auto updated =
      store_->UpdateSettings(ctx, [&](domain::Settings settings) -> base::Result<domain::Settings> {
        settings.Plugins.Installations.push_back(installed.Installation);
        return settings;
      });
  if (!updated) {
    inspection->StopAll();
    std::error_code ignored;
    fs::remove_all(target, ignored);
    return base::Fail(updated.error());
  }
  undo.Dismiss();
  stop_inspection.Dismiss();
  // They serve the tools handed back, until the plugin goes.
  serversOf(id)->Adopt(*inspection);
  return installed;
}

base::Status Service::Uninstall(const base::Context& ctx, std::string_view id) const {
  VELMAR_ASSIGN_OR_RETURN(std::string wanted, validPluginID(id));
  auto updated =
      store_->UpdateSettings(ctx, [&](domain::Settings settings) -> base::Result<domain::Settings> {
        auto& list = settings.Plugins.Installations;
        const auto removed =
            std::erase_if(list, [&](const auto& installed) { return installed.ID == wanted; });
        if (removed == 0) return base::Fail(packageError("插件尚未安装"));
        return settings;
      });
  if (!updated) return base::Fail(updated.error());
  // Its programs run from the folders about to go; a load after this one gets a group of its own.
  std::shared_ptr<mcp::ServerGroup> servers;
  {
    std::lock_guard lock(servers_mu_);
    if (auto found = servers_.find(wanted); found != servers_.end()) {
      servers = std::move(found->second);
      servers_.erase(found);
    }
  }
  if (servers) servers->StopAll();
  for (const std::string& folder : {installedFolder(wanted), dataFolder(wanted)}) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return base::Fail(base::OSError("remove", folder, ec.value()));
  }
  return base::Ok();
}

base::Result<toolapi::ToolList> Service::RuntimeTools(const base::Context& ctx) const {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, store_->GetSettings(ctx));
  toolapi::ToolList all;
  for (const domain::PluginInstallation& installed : settings.Plugins.Installations) {
    if (!installed.Enabled) continue;
    const base::Error unavailable = packageError("插件 " + installed.Name + " 的清单不可用");
    // The record comes from a file the user may edit: its ID names a folder only when it is one.
    auto id = validPluginID(installed.ID);
    if (!id) return base::Fail(unavailable);
    const std::string folder = installedFolder(*id);
    auto manifest = readManifestFile((fs::path(folder) / ".codex-plugin" / "plugin.json").string());
    if (!manifest) return base::Fail(unavailable);
    if (auto intact = verifyInstalledFiles(folder, installed.Digest); !intact) {
      return base::Fail(base::Error::Wrap("插件 " + installed.Name + " 的文件校验失败", intact.error()));
    }
    VELMAR_ASSIGN_OR_RETURN(auto servers,
                            readMCPSettings({.Root = folder, .Data = dataFolder(*id)}, *manifest));
    auto tools = mcp::LoadToolsWithPermission(ctx, servers, kNoPermissionAsked, loadInto(serversOf(*id)));
    if (!tools) return base::Fail(packageError("连接插件 " + installed.Name + " 失败"));
    all.insert(all.end(), tools->begin(), tools->end());
  }
  return all;
}

}  // namespace velmar::plugins
