// The plugin service: owns the installed plugins under "<state>/plugins". It lists the official
// packages built into the program, installs a package (an official one by ID, or an uploaded
// one), uninstalls a plugin, and turns the MCP servers of every enabled installation into agent
// tools. Installations are recorded in the settings (plugins.installations).
//
// Fail closed: only a package whose every byte a trusted publisher signed is extracted, into a
// fresh temporary folder ("installed/.install-<ID>-<random>") that is renamed to
// "installed/<ID>" once its servers were started and listed their tools; a refused or failed
// installation leaves the plugin folders and the settings as they were, the data folder its servers
// were given included, and stops the servers it started. What a crash left half done is repaired
// when the service is created: temporary folders, and folders without a record, are removed, and
// records without a folder dropped.
//
// The service keeps, per plugin, the MCP servers it started for it (at installation and at every
// RuntimeTools), so that an uninstallation stops their programs before it removes their folder.
//
// Trust comes only through the constructor: New trusts the build's official key alone
// (trusted_publishers.h).
//
// Thread-safety: every operation may run on any thread, beside any other; the service's only lock
// guards its table of servers (the store serialises the settings; two installations of one ID race
// for one rename, and at most one is recorded). Errors: the user-facing messages of package_verification.h, of the
// server rules (mcp_definitions.h) and of the operations below, and the file system's and the
// store's own.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"
#include "internal/domain/plugin_installation.h"
#include "internal/mcp/load_tools.h"
#include "internal/plugins/mention_catalog.h"
#include "internal/plugins/trusted_publishers.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/registry.h"

namespace velmar::mcp {
class ServerGroup;
}  // namespace velmar::mcp

namespace velmar::plugins {

struct VerifiedPackage;

// One entry of the official catalog.
struct OfficialPlugin {
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Description;
  std::string Author;
  std::string PublisherKeyID;
  bool SignatureVerified = true;
  std::string Digest;
  std::vector<std::string> Platforms;
  std::vector<std::string> Permissions;
  std::string ApprovalMode;
  bool Supported = false;  // one trimmed platform is this build's

  bool operator==(const OfficialPlugin&) const = default;
};

constexpr auto JsonFields(std::type_identity<OfficialPlugin>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &OfficialPlugin::ID),
                    JsonField("name", &OfficialPlugin::Name),
                    JsonField("version", &OfficialPlugin::Version),
                    JsonField("description", &OfficialPlugin::Description),
                    JsonField("author", &OfficialPlugin::Author, kEmpty),
                    JsonField("publisherKeyId", &OfficialPlugin::PublisherKeyID),
                    JsonField("signatureVerified", &OfficialPlugin::SignatureVerified),
                    JsonField("digest", &OfficialPlugin::Digest),
                    JsonField("platforms", &OfficialPlugin::Platforms, kNullWhenEmpty),
                    JsonField("permissions", &OfficialPlugin::Permissions, kNullWhenEmpty),
                    JsonField("approvalMode", &OfficialPlugin::ApprovalMode),
                    JsonField("supported", &OfficialPlugin::Supported)};
}

struct ServiceOptions {
  std::string StatePath;  // trimmed; "<state>/plugins/{installed,data}" lie in it
  std::shared_ptr<store::SettingsStore> Store;
  TrustedKeys Trusted;
  std::map<std::string, std::string> Official;  // file name → package bytes
  const base::Clock* Clock = nullptr;           // null: base::SystemClock()
  mcp::LoadOptions Load;                        // how the plugins' servers are connected
};

// What an installation gives: the tools loaded for its inspection (not kept by the service; their
// servers stop when the plugin is uninstalled, or when nobody holds them for the MCP idle time) and
// the recorded installation.
struct Installed {
  toolapi::ToolList Tools;
  domain::PluginInstallation Installation;
};

class Service {
 public:
  // The program's service: the official key and the embedded official packages.
  static std::shared_ptr<Service> New(std::string_view state_path, std::shared_ptr<store::SettingsStore> store,
                                      mcp::LoadOptions load = {});
  // Copies both tables, sets the folder roots, registers the installed root as the plugin-skill
  // root of skill discovery, and repairs what a crash left (reads the settings, and drops the
  // records whose folder is gone). Creates no folder.
  explicit Service(ServiceOptions options);

  // Every official package, verified without the platform demand ("官方插件包校验失败", an
  // internal error, when one fails), sorted by name in byte order.
  base::Result<std::vector<OfficialPlugin>> OfficialCatalog() const;
  // The official package of that ID, installed with the source "official" ("官方插件不存在").
  base::Result<Installed> InstallOfficial(const base::Context& ctx, std::string_view id) const;
  // An uploaded ("zip") or official package; the platform is demanded. Refusals: the verification
  // messages, "插件已经安装，请先卸载当前版本", "连接插件 MCP 失败，请确认插件程序可以在本机运行" and
  // the server rules' messages (mcp_definitions.h).
  base::Result<Installed> InstallZip(const base::Context& ctx, std::string_view bytes,
                                     std::string_view source) const;
  // Drops the record ("插件尚未安装" when there is none), stops the plugin's servers, then removes
  // the installed and the data folder; a removal failure is returned with the record already gone.
  base::Status Uninstall(const base::Context& ctx, std::string_view id) const;
  // The tools of every enabled installation, read from its installed files, in stored order, each
  // with the permission mode "none". The installed files are checked against the list recorded at
  // installation first (installed_files.h). The first failure ("插件 NAME 的清单不可用",
  // "插件 NAME 的文件校验失败", "连接插件 NAME 失败", the server rules') ends the call and no tool is
  // returned.
  base::Result<toolapi::ToolList> RuntimeTools(const base::Context& ctx) const;

  // Every enabled installation with its mentionable skills, sorted by lower-cased name; fails only
  // when the settings cannot be read.
  base::Result<std::vector<MentionPlugin>> MentionCatalog(const base::Context& ctx) const;
  // A message's mentions checked against the enabled installations and cleaned: IDs trimmed, the
  // installation's own name, repeats dropped. An empty list passes without reading the settings.
  // Refusals: "所选插件已被卸载或停用，请重新选择", "插件引用格式不正确，请重新选择" (an unknown kind,
  // or a plugin mention naming a skill), "所选插件 Skill 已不可用，请重新选择".
  base::Result<std::vector<domain::PluginMention>> ValidateMentions(
      const base::Context& ctx, const std::vector<domain::PluginMention>& mentions) const;

  const std::string& InstalledRoot() const { return installed_root_; }

 private:
  base::Status ensureNotInstalled(const base::Context& ctx, const std::string& id) const;
  base::Status extractVerifiedPackage(const std::string& folder, const VerifiedPackage& package) const;
  // The servers started for the inspection join servers_started.
  base::Result<Installed> inspectInstalled(const base::Context& ctx, const std::string& folder,
                                           std::string_view source, const VerifiedPackage& package,
                                           std::shared_ptr<mcp::ServerGroup> servers_started) const;
  // The installation's skills that are recorded, found in its folder, and invocable by both the
  // user and the model, sorted by name.
  std::vector<MentionSkill> mentionSkills(const domain::PluginInstallation& installation) const;
  std::string dataFolder(const std::string& id) const;
  std::string installedFolder(const std::string& id) const;
  void repairInterruptedInstallations() const;
  // The group of the plugin's servers, made when missing.
  std::shared_ptr<mcp::ServerGroup> serversOf(const std::string& id) const;
  // load_ with the servers joining group.
  mcp::LoadOptions loadInto(std::shared_ptr<mcp::ServerGroup> group) const;

  std::shared_ptr<store::SettingsStore> store_;
  std::string installed_root_;
  std::string data_root_;
  TrustedKeys trusted_keys_;
  std::map<std::string, std::string> official_;
  const base::Clock& clock_;
  mcp::LoadOptions load_;
  mutable std::mutex servers_mu_;  // guards servers_
  mutable std::map<std::string, std::shared_ptr<mcp::ServerGroup>> servers_;  // plugin ID → its servers
};

// The skill names a plugin folder offers ("<ID>:<skill>"), those users may invoke and the model
// may call, sorted and through unique.
std::vector<std::string> discoverPluginSkillNames(const std::string& folder, std::string_view plugin_id);

// Each value trimmed; blanks and repeats dropped; the first occurrence keeps its place.
std::vector<std::string> unique(const std::vector<std::string>& values);

}  // namespace velmar::plugins
