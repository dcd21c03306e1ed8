// PluginRoutes: the plugin screens' endpoints. GET /api/plugins lists the installed plugins with
// the official catalog, GET /api/plugins/mentions what the chat composer can mention, POST
// /api/plugins/import installs an uploaded package (a multipart form, file field "file"), and POST
// or DELETE /api/plugins/<ID>/install installs an official plugin or removes one. After every
// change the agents' tool registry is recomposed before the answer, so that the next run has the
// plugin's tools, or no longer has them, without a restart.
//
// The upload's body may reach 72 MiB: 64 MiB of it is kept in memory and the rest in unnamed 0600
// files in the spill folder, gone when the request ends, whatever its outcome.
//
// Errors: without a plugin service the reads answer empty lists and the changes 503 "插件服务尚未启用";
// an upload that is not a readable form (or is past its limit) 400 "无法读取插件包", one without the
// file 400 "请选择插件 ZIP 文件"; the service's refusals 400 with their message; an action path or
// method that names no operation 404 "插件操作不存在"; a failed read of the settings, the catalog or
// the mentions the status of its kind, 500 without one (an official package that fails its
// verification is an internal error). A recomposition never fails the answer.
//
// Ownership: shares the plugin service, the settings and the registry's composer with the
// assembly. Thread-safety: the handlers run from any thread, concurrently; they hold no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/api/settings/runtime_tools.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::plugins {
class Service;
}  // namespace velmar::plugins

namespace velmar::store {
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::plugins {

// The most of an upload's body that is read; a longer one is refused as unreadable.
inline constexpr uint64_t kImportBodyLimit = uint64_t{72} << 20;
// The most of an upload kept in memory; beyond, it goes to a spill file.
inline constexpr uint64_t kImportMemory = uint64_t{64} << 20;

struct PluginRoutesDeps {
  // Absent: no plugin service (see above).
  std::shared_ptr<velmar::plugins::Service> Plugins;
  // Where the installed plugins are read; required.
  std::shared_ptr<store::SettingsReader> Settings;
  // Recomposed after every change; absent: nothing is recomposed.
  std::shared_ptr<settings::RuntimeTools> Tools;
  // The folder of an upload's spill files (the state folder); empty: the system's temporary folder.
  std::string SpillDir;
};

class PluginRoutes final : public RouteGroup {
 public:
  explicit PluginRoutes(PluginRoutesDeps deps);

  std::vector<Route> Routes() override;

 private:
  void handlePlugins(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePluginMentions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePluginImport(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePluginAction(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<velmar::plugins::Service> plugins_;
  std::shared_ptr<store::SettingsReader> settings_;
  std::shared_ptr<settings::RuntimeTools> tools_;
  std::string spill_dir_;
};

}  // namespace velmar::api::plugins
