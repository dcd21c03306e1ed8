/*
 * Answers the plugin screens by calling the plugin service and wrapping its results in small
 * payload structs, whose JsonFields give the keys on the wire. Without a service the reads answer
 * an empty payload and the changes an error. A successful change refreshes the tool registry, when
 * there is one, before its answer is written. The handlers keep no state between requests; they
 * share only the members set by the constructor.
 */
#include "internal/api/plugins/routes.h"

#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "internal/api/json_response.h"
#include "internal/base/text.h"
#include "internal/domain/settings.h"
#include "internal/httpserver/multipart_reader.h"
#include "internal/plugins/service.h"
#include "internal/store/settings_store.h"

namespace velmar::api::plugins {
namespace {

using enum base::ErrorKind;

const base::Error kErrNoPluginService = base::Error::Sentinel("插件服务尚未启用", kUnavailable);
const base::Error kErrUnreadablePackage = base::Error::Sentinel("无法读取插件包", kInvalidArgument);
const base::Error kErrNoPackageFile = base::Error::Sentinel("请选择插件 ZIP 文件", kInvalidArgument);
const base::Error kErrPackageReadFailed = base::Error::Sentinel("读取插件包失败", kInvalidArgument);
const base::Error kErrNoSuchAction = base::Error::Sentinel("插件操作不存在", kNotFound);
// One byte past the largest package, so that installation refuses a larger file as too large.
constexpr uint64_t kPackageReadBytes = (uint64_t{64} << 20) + 1;

// A default-constructed one is the answer when there is no plugin service, so the defaults of its
// members are visible to clients.
struct PluginsPayload {
  domain::PluginSettings Settings;
  std::vector<velmar::plugins::OfficialPlugin> Official;
};

constexpr auto JsonFields(std::type_identity<PluginsPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("settings", &PluginsPayload::Settings), JsonField("official", &PluginsPayload::Official)};
}

struct MentionsPayload {
  std::vector<velmar::plugins::MentionPlugin> Plugins;
};

constexpr auto JsonFields(std::type_identity<MentionsPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("plugins", &MentionsPayload::Plugins)};
}

struct InstallationPayload {
  domain::PluginInstallation Installation;
};

constexpr auto JsonFields(std::type_identity<InstallationPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("installation", &InstallationPayload::Installation)};
}

// The default is the whole answer: the handler writes RemovedPayload{} only after a successful
// removal.
struct RemovedPayload {
  bool Removed = true;
};

constexpr auto JsonFields(std::type_identity<RemovedPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("removed", &RemovedPayload::Removed)};
}

// The package the user chose, or the plugin named, is refused whatever the service's reason (an
// unknown ID, one already installed, a package over the size limit, a failed write): the user
// fixes the choice and tries again.
base::Error refusedChange(const base::Error& err) { return base::Error::WithKind(kInvalidArgument, err); }

// "<ID>/install" of an action path: the two parts, or nothing unless there are exactly two and
// the first is not blank.
std::optional<std::pair<std::string, std::string>> actionParts(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/plugins/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  // The prefix is cut with its slash, and further slashes at either end are dropped below, so
  // "/api/plugins/abc/install/" is read as "abc/install".
  path.remove_prefix(kPrefix.size());
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.find('/');
  // Exactly one slash may remain. "abc/install" gives {"abc", "install"}; "abc" has none and
  // "a/b/install" has two, so both give nothing.
  if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
  std::string_view id = path.substr(0, slash);
  // Trimming serves only this test; the ID returned keeps any blanks around it.
  if (base::TrimSpace(id).empty()) return std::nullopt;
  return std::pair{std::string(id), std::string(path.substr(slash + 1))};
}

}  // namespace

PluginRoutes::PluginRoutes(PluginRoutesDeps deps)
    : plugins_(std::move(deps.Plugins)),
      settings_(std::move(deps.Settings)),
      tools_(std::move(deps.Tools)),
      spill_dir_(std::move(deps.SpillDir)) {}

std::vector<Route> PluginRoutes::Routes() {
  // Turns a member function into a route handler. The inner lambda copies this and the member
  // pointer, so it may outlive bind but not the PluginRoutes object.
  auto bind = [this](void (PluginRoutes::*handle)(httpserver::Request&, httpserver::ResponseWriter&)) {
    return [this, handle](httpserver::Request& r, httpserver::ResponseWriter& w) { (this->*handle)(r, w); };
  };
  // Only the import route carries a body limit of its own, as a package is far larger than the
  // other requests' bodies.
  return {{"GET /api/plugins", bind(&PluginRoutes::handlePlugins)},
          {"GET /api/plugins/mentions", bind(&PluginRoutes::handlePluginMentions)},
          {"POST /api/plugins/import", bind(&PluginRoutes::handlePluginImport), kImportBodyLimit},
          {"POST /api/plugins/", bind(&PluginRoutes::handlePluginAction)},
          {"PUT /api/plugins/", bind(&PluginRoutes::handlePluginAction)},
          {"DELETE /api/plugins/", bind(&PluginRoutes::handlePluginAction)}};
}

void PluginRoutes::handlePlugins(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Returns before settings_ is touched, so the installed plugins are not listed without a service
  // either.
  if (!plugins_) return writeJSON(w, 200, PluginsPayload{});
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  // A failure here fails the whole answer, although the settings were read: the client never gets
  // one half of the payload without the other.
  auto official = plugins_->OfficialCatalog();
  if (!official) return writeError(w, official.error());
  writeJSON(w, 200, PluginsPayload{.Settings = std::move(settings->Plugins), .Official = std::move(*official)});
}

void PluginRoutes::handlePluginMentions(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!plugins_) return writeJSON(w, 200, MentionsPayload{});
  auto catalog = plugins_->MentionCatalog(r.Context());
  if (!catalog) return writeError(w, catalog.error());
  writeJSON(w, 200, MentionsPayload{.Plugins = std::move(*catalog)});
}

void PluginRoutes::handlePluginImport(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Comes before the form is read, so that no upload is parsed or spilled to disk for nothing.
  if (!plugins_) return writeError(w, kErrNoPluginService);
  auto reader = httpserver::MultipartReader::ForRequest(r);
  // The reader's own error is dropped for one fixed message, here and for the form below.
  if (!reader) return writeError(w, kErrUnreadablePackage);
  // The form, and with it every spill file, lives until the handler returns.
  auto form = reader->ReadForm({.max_memory = kImportMemory, .spill_dir = spill_dir_});
  if (!form) return writeError(w, kErrUnreadablePackage);
  // Looked up by the form field's name, not by the name of the uploaded file; a form without that
  // field gets a message of its own.
  const httpserver::FormFile* file = form->File("file");
  if (file == nullptr) return writeError(w, kErrNoPackageFile);
  // The body limit of 72 MiB lies above the package limit of 64 MiB. A 65 MiB file therefore still
  // gets this far and is refused by the installation for its size, while an 80 MiB one already
  // fails as an unreadable form.
  auto bytes = file->Read(kPackageReadBytes);
  if (!bytes) return writeError(w, kErrPackageReadFailed);
  auto installed = plugins_->InstallZip(r.Context(), *bytes, "zip");
  if (!installed) return writeError(w, refusedChange(installed.error()));
  // Runs only after a successful installation and before the answer, so a client that has its
  // answer can count on the refresh having been called. No result is checked, since the plugin is
  // installed either way.
  if (tools_) tools_->Refresh(r.Context());
  writeJSON(w, 200, InstallationPayload{.Installation = std::move(installed->Installation)});
}

void PluginRoutes::handlePluginAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!plugins_) return writeError(w, kErrNoPluginService);
  auto parts = actionParts(r.Path());
  // One answer covers a malformed path, an action other than "install" and a method other than
  // POST or DELETE. PUT is routed here too and ends at this check.
  if (!parts || parts->second != "install" || (r.Method() != "POST" && r.Method() != "DELETE")) {
    return writeError(w, kErrNoSuchAction);
  }
  if (r.Method() == "POST") {
    // The ID goes to the service as the path gave it; an unknown one comes back as a refusal,
    // which refusedChange turns into a 400.
    auto installed = plugins_->InstallOfficial(r.Context(), parts->first);
    if (!installed) return writeError(w, refusedChange(installed.error()));
    if (tools_) tools_->Refresh(r.Context());
    return writeJSON(w, 200, InstallationPayload{.Installation = std::move(installed->Installation)});
  }
  // Only DELETE can reach this point: the check above let two methods through, and the POST branch
  // has returned.
  if (auto removed = plugins_->Uninstall(r.Context(), parts->first); !removed) {
    return writeError(w, refusedChange(removed.error()));
  }
  // Needed after a removal as well, or the registry would go on offering the removed plugin's
  // tools.
  if (tools_) tools_->Refresh(r.Context());
  writeJSON(w, 200, RemovedPayload{});
}

}  // namespace velmar::api::plugins
