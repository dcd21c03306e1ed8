// SkillRoutes: the skills on the user's disk and the skill market.
//
// GET /api/skills lists the skills a workspace may pick ("workspace_path", else the working
// folder); DELETE /api/skills removes a company ("user") or project skill folder; POST
// /api/skills/import installs an uploaded skill archive (a multipart form: "file", "scope",
// "workspace_path") into the folder its SKILL.md names; GET /api/skill-market searches or lists the
// ClawHub registry (clawhub_client.h); POST /api/skill-market/purchase installs a registry skill
// into the folder of its slug. Every success carries the workspace's skill list afterwards. Nothing
// is kept between requests: discovery reads the disk each time and each market request makes its
// own client from the proxy settings.
//
// The upload's body may reach 25 MiB, all of it kept in memory.
//
// Errors are {"error": text} with the user's Chinese text: 400 for bad input and bad archives, 404
// for an unknown skill, 409 for an import whose folder exists, 500 for a folder that cannot be made
// or removed and for unreadable settings, 502 for a registry that failed.
//
// Ownership: shares the settings reader with the assembly. Thread-safety: the handlers run from any
// thread, concurrently; they hold no lock (two installs of one skill race only at the final rename,
// where the later one fails).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/resources/skill_roots.h"

namespace velmar::store {
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::skills {

inline constexpr uint64_t kImportBodyLimit = uint64_t{25} << 20;

struct SkillRoutesDeps {
  // The proxy settings of the market's requests; required.
  std::shared_ptr<store::SettingsReader> Settings;
  // The home and working folders of discovery and of the install targets.
  resources::SkillEnvironment Environment = resources::OsSkillEnvironment();
  // The registry's base address, without trailing "/".
  std::string MarketURL;
  std::chrono::milliseconds MarketListTimeout{45000};
  std::chrono::milliseconds MarketInstallTimeout{90000};
  const base::Clock* Clock = nullptr;  // what the market's time-outs run on; null: base::SystemClock()
};

class SkillRoutes final : public RouteGroup {
 public:
  explicit SkillRoutes(SkillRoutesDeps deps);

  std::vector<Route> Routes() override;

 private:
  void handleCompatSkills(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDeleteSkill(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleImportSkill(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSkillMarket(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePurchaseSkill(httpserver::Request& r, httpserver::ResponseWriter& w);

  SkillRoutesDeps deps_;
};

}  // namespace velmar::api::skills
