/*
 * Serves the HTTP routes that list, delete, import, search and purchase skills. Each handler
 * checks its input, does its work through the discovery, target, archive or ClawHub functions, and
 * answers with JSON; the handlers for installed skills discover them afresh for the reply. Import
 * and purchase share one order: compute the target, make its folders, test whether it exists, and
 * only then install. The handlers share deps_, which they only read after construction, and
 * failures leave through writeError, where either the error's kind or an explicit status decides
 * the answer.
 */
#include "internal/api/skills/routes.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/api/path_helpers.h"
#include "internal/api/read_json.h"
#include "internal/api/skills/clawhub_client.h"
#include "internal/api/skills/install_target.h"
#include "internal/api/skills/skill_archive.h"
#include "internal/base/text.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/client.h"
#include "internal/httpserver/multipart_reader.h"
#include "internal/resources/skill_discovery.h"
#include "internal/store/settings_store.h"

namespace velmar::api::skills {
namespace {

namespace fs = std::filesystem;
using SkillList = std::optional<std::vector<resources::SkillOption>>;

struct SkillsPayload {
  SkillList Skills;
};

constexpr auto JsonFields(std::type_identity<SkillsPayload>) {
  return std::tuple{base::JsonField("skills", &SkillsPayload::Skills)};
}

// Skills is left empty when the folder was deleted but the discovery afterwards failed, so that
// the reply still reports the deletion.
struct DeletedPayload {
  bool Deleted = true;
  SkillList Skills;
};

constexpr auto JsonFields(std::type_identity<DeletedPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("deleted", &DeletedPayload::Deleted),
                    JsonField("skills", &DeletedPayload::Skills)};
}

// Name is the slug taken from the archive and Path the folder the skill was installed into.
struct ImportedPayload {
  bool Imported = true;
  std::string Name;
  std::string Path;
  SkillList Skills;
};

constexpr auto JsonFields(std::type_identity<ImportedPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("imported", &ImportedPayload::Imported),
                    JsonField("name", &ImportedPayload::Name), JsonField("path", &ImportedPayload::Path),
                    JsonField("skills", &ImportedPayload::Skills)};
}

// Answers both a fresh purchase and one whose target was already there; the reply does not tell
// them apart.
struct InstalledPayload {
  bool Installed = true;
  std::string Path;
  SkillList Skills;
};

constexpr auto JsonFields(std::type_identity<InstalledPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("installed", &InstalledPayload::Installed),
                    JsonField("path", &InstalledPayload::Path),
                    JsonField("skills", &InstalledPayload::Skills)};
}

struct MarketPayload {
  std::vector<ClawhubSkillMarketItem> Skills;
};

constexpr auto JsonFields(std::type_identity<MarketPayload>) {
  return std::tuple{base::JsonField("skills", &MarketPayload::Skills)};
}

// Source takes "user" or "project", whereas a purchase's Scope takes "company" or "project";
// "user" and "company" both mean the skills under the home folder.
struct DeleteSkillRequest {
  std::string Name;
  std::string Source;
  std::string WorkspacePath;
};

constexpr auto JsonFields(std::type_identity<DeleteSkillRequest>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &DeleteSkillRequest::Name),
                    JsonField("source", &DeleteSkillRequest::Source),
                    JsonField("workspace_path", &DeleteSkillRequest::WorkspacePath)};
}

// WorkspacePath matters to the target only for the "project" scope, but the discovery for the
// reply uses it under either scope.
struct PurchaseSkillRequest {
  std::string Slug;
  std::string Scope;
  std::string WorkspacePath;
};

constexpr auto JsonFields(std::type_identity<PurchaseSkillRequest>) {
  using base::JsonField;
  return std::tuple{JsonField("slug", &PurchaseSkillRequest::Slug),
                    JsonField("scope", &PurchaseSkillRequest::Scope),
                    JsonField("workspace_path", &PurchaseSkillRequest::WorkspacePath)};
}

using enum base::ErrorKind;

// These errors are built once and shared by all requests. They cover failures whose text does not
// depend on the request; errors with a cause are made where they occur.
const base::Error kErrBadDeleteRequest = base::Error::Sentinel("删除请求格式不正确", kInvalidArgument);
const base::Error kErrNoSkillName = base::Error::Sentinel("技能名称不能为空", kInvalidArgument);
const base::Error kErrNotDeletableSource =
    base::Error::Sentinel("只能删除公司级或项目级技能", kInvalidArgument);
const base::Error kErrNoSuchSkill = base::Error::Sentinel("未找到要删除的技能", kNotFound);
const base::Error kErrUnreadableForm =
    base::Error::Sentinel("导入文件过大或表单格式不正确", kInvalidArgument);
const base::Error kErrNoImportFile = base::Error::Sentinel("请选择要导入的技能 zip 包", kInvalidArgument);
const base::Error kErrImportReadFailed = base::Error::Sentinel("读取导入文件失败", kInvalidArgument);
// A file past the limit is a bad choice of file, like an unreadable one, not a body past the
// server's limit.
const base::Error kErrImportTooLarge = base::Error::Sentinel("导入文件过大", kInvalidArgument);
// Only an import reports this. A purchase of a skill that is already there succeeds instead.
const base::Error kErrSkillExists = base::Error::Sentinel("技能已存在，请先删除后再导入", kAlreadyExists);
const base::Error kErrBadPurchaseRequest = base::Error::Sentinel("采购请求格式不正确", kInvalidArgument);
const base::Error kErrBadSlug = base::Error::Sentinel("技能标识不正确", kInvalidArgument);

// What the user chose (a workspace, a scope, an archive, a folder to delete) cannot be used,
// whatever the underlying failure, a file system's included: the user changes the choice.
base::Error refusedChoice(const base::Error& err) { return base::Error::WithKind(kInvalidArgument, err); }

// Looks at the path itself, so a dangling link counts as existing. A failure other than a missing
// path, such as denied access, counts as existing too, so nothing is installed where the state is
// unknown.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found ||
         (ec && ec != std::errc::no_such_file_or_directory);
}

// A client of the current proxy settings whose whole request ends within timeout on clock.
base::Result<ClawhubClient> clawhubClient(store::SettingsReader& settings, const base::Context& ctx,
                                          const std::string& base_url, std::chrono::milliseconds timeout,
                                          const base::Clock& clock) {
  // Read for each request, so a changed proxy setting applies to the next one without a restart.
  auto read = settings.GetSettings(ctx);
  if (!read) return base::Fail("读取代理设置失败：" + read.error().Text());
  // Refers into read, which lives until the client has been built.
  const domain::ProxySettings& proxy = read->Proxy;
  return ClawhubClient(base_url, httpclient::New(proxy.HTTP, proxy.HTTPS, proxy.NoProxy, timeout, &clock));
}

}  // namespace

SkillRoutes::SkillRoutes(SkillRoutesDeps deps) : deps_(std::move(deps)) {
  // The market handlers dereference deps_.Clock without a test, so it must be set from here on.
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
}

std::vector<Route> SkillRoutes::Routes() {
  // The returned functions capture this, so the SkillRoutes object must stay in place and outlive
  // the routes made from it.
  auto bind = [this](void (SkillRoutes::*handle)(httpserver::Request&, httpserver::ResponseWriter&)) {
    return [this, handle](httpserver::Request& r, httpserver::ResponseWriter& w) { (this->*handle)(r, w); };
  };
  // Only the import names a body limit of its own, since it carries a whole archive; the other
  // routes leave that element at its default.
  return {{"GET /api/skills", bind(&SkillRoutes::handleCompatSkills)},
          {"DELETE /api/skills", bind(&SkillRoutes::handleDeleteSkill)},
          {"POST /api/skills/import", bind(&SkillRoutes::handleImportSkill), kImportBodyLimit},
          {"GET /api/skill-market", bind(&SkillRoutes::handleSkillMarket)},
          {"POST /api/skill-market/purchase", bind(&SkillRoutes::handlePurchaseSkill)}};
}

// A failed discovery is reported as a wrong choice of workspace, the one input of this request.
void SkillRoutes::handleCompatSkills(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto skills = resources::DiscoverSkills(workspacePathFromRequest(r), deps_.Environment);
  if (!skills) return writeError(w, refusedChoice(skills.error()));
  writeJSON(w, 200, SkillsPayload{std::move(*skills)});
}

// The request names a skill, never a path: the folder to remove comes from the discovery and must
// then pass validateDeletableSkillDir.
void SkillRoutes::handleDeleteSkill(httpserver::Request& r, httpserver::ResponseWriter& w) {
  DeleteSkillRequest req;
  if (!readJSON(r, req)) return writeError(w, kErrBadDeleteRequest);
  const std::string name(base::TrimSpace(req.Name));
  const std::string source(base::TrimSpace(req.Source));
  if (name.empty()) return writeError(w, kErrNoSkillName);
  if (source != "user" && source != "project") return writeError(w, kErrNotDeletableSource);
  auto entries = resources::DiscoverSkillEntries(req.WorkspacePath, deps_.Environment);
  if (!entries) return writeError(w, refusedChoice(entries.error()));
  const resources::SkillEntry* found = nullptr;
  for (const resources::SkillEntry& entry : *entries) {
    // Both must match, because a user skill and a project skill may share a name. With several
    // matches the first one discovered is taken.
    if (entry.Name == name && entry.Source == source) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) return writeError(w, kErrNoSuchSkill);
  // Being discovered is not enough; the folder must also lie strictly inside a root that belongs
  // to the source. This has to come before remove_all, which cannot be undone.
  if (auto allowed = validateDeletableSkillDir(found->SkillDir, source, req.WorkspacePath, deps_.Environment);
      !allowed) {
    return writeError(w, refusedChoice(allowed.error()));
  }
  // remove_all unlinks a symbolic link inside the folder and never follows it.
  std::error_code ec;
  fs::remove_all(found->SkillDir, ec);
  if (ec) return writeError(w, base::Error::New("删除技能失败：" + ec.message(), kInternal));
  // The folder is gone by now, so a failure here empties the list instead of turning a completed
  // deletion into an error.
  auto skills = resources::DiscoverSkills(req.WorkspacePath, deps_.Environment);
  writeJSON(w, 200, DeletedPayload{.Skills = skills ? SkillList(std::move(*skills)) : std::nullopt});
}

void SkillRoutes::handleImportSkill(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto reader = httpserver::MultipartReader::ForRequest(r);
  if (!reader) return writeError(w, kErrUnreadableForm);
  // Both limits equal the route's body limit, so the file's own size is judged below, where it
  // gets a clearer text.
  auto form = reader->ReadForm({.max_memory = kImportBodyLimit, .max_text = kImportBodyLimit});
  if (!form) return writeError(w, kErrUnreadableForm);
  const httpserver::FormFile* file = form->File("file");
  if (file == nullptr) return writeError(w, kErrNoImportFile);
  // One byte more than allowed is requested: a file of exactly kImportBodyLimit bytes passes, and
  // one byte more shows up as too large.
  auto bytes = file->Read(kImportBodyLimit + 1);
  if (!bytes) return writeError(w, kErrImportReadFailed);
  if (bytes->size() > kImportBodyLimit) return writeError(w, kErrImportTooLarge);
  // The folder name comes from the archive's content, not from the name of the uploaded file, and
  // is needed before a target can be computed.
  auto slug = skillSlugFromZip(*bytes);
  if (!slug) return writeError(w, refusedChoice(slug.error()));
  const std::string workspace = form->Value("workspace_path");
  auto target = skillPurchaseTarget(form->Value("scope"), workspace, *slug, deps_.Environment);
  if (!target) return writeError(w, refusedChoice(target.error()));
  // Before the existence test, which would look through a link.
  if (auto made = makeSkillFolders(*target); !made) return writeError(w, made.error());
  // makeSkillFolders accepts a real folder at the target, so this is where an installed skill is
  // noticed. The import refuses it rather than mixing two versions in one folder.
  if (exists(target->Target)) return writeError(w, kErrSkillExists);
  if (auto installed = installSkillZipArchive(*bytes, target->Target); !installed) {
    return writeError(w, refusedChoice(installed.error()));
  }
  // Discovered after the installation, so that the reply's list can include the new skill.
  auto skills = resources::DiscoverSkills(workspace, deps_.Environment);
  if (!skills) return writeError(w, refusedChoice(skills.error()));
  writeJSON(w, 200, ImportedPayload{.Name = *slug, .Path = target->Target, .Skills = std::move(*skills)});
}

void SkillRoutes::handleSkillMarket(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Trimmed here because FetchSkills tests only for an empty text: a query of blanks thus shows
  // the trending list instead of searching for spaces.
  const std::string query(base::TrimSpace(r.Query("query")));
  // One deadline spans the settings read and the registry requests, including the second trending
  // request. The client gets the same timeout for its own requests.
  auto [ctx, cancel] = base::WithTimeout(r.Context(), deps_.MarketListTimeout, *deps_.Clock);
  auto client = clawhubClient(*deps_.Settings, ctx, deps_.MarketURL, deps_.MarketListTimeout, *deps_.Clock);
  if (!client) {
    // cancel is called by hand on both paths, here and right after the fetch; a new return between
    // them would need its own call.
    cancel();
    return writeError(w, client.error());
  }
  auto items = client->FetchSkills(ctx, query);
  cancel();
  // The registry failed, whatever the kind of its failure (a time-out included): the service behind
  // this one, a status that no kind gives.
  if (!items) return writeError(w, kStatusBadGateway, items.error());
  writeJSON(w, 200, MarketPayload{std::move(*items)});
}

void SkillRoutes::handlePurchaseSkill(httpserver::Request& r, httpserver::ResponseWriter& w) {
  PurchaseSkillRequest req;
  if (!readJSON(r, req)) return writeError(w, kErrBadPurchaseRequest);
  const std::string slug(base::TrimSpace(req.Slug));
  // Checked before the slug becomes part of a path or of a request.
  if (!isSkillSlug(slug)) return writeError(w, kErrBadSlug);
  auto target = skillPurchaseTarget(req.Scope, req.WorkspacePath, slug, deps_.Environment);
  if (!target) return writeError(w, refusedChoice(target.error()));
  // Before the existence test, which would look through a link.
  if (auto made = makeSkillFolders(*target); !made) return writeError(w, made.error());
  // A repeated purchase succeeds without contacting the registry and leaves the folder as it is.
  // As nothing was changed, a failed discovery only leaves the list empty.
  if (exists(target->Target)) {
    auto skills = resources::DiscoverSkills(req.WorkspacePath, deps_.Environment);
    return writeJSON(w, 200,
                     InstalledPayload{.Path = target->Target,
                                      .Skills = skills ? SkillList(std::move(*skills)) : std::nullopt});
  }
  // The time starts here, so the local checks and the making of folders do not use up the
  // download's share.
  auto [ctx, cancel] = base::WithTimeout(r.Context(), deps_.MarketInstallTimeout, *deps_.Clock);
  auto client =
      clawhubClient(*deps_.Settings, ctx, deps_.MarketURL, deps_.MarketInstallTimeout, *deps_.Clock);
  if (!client) {
    cancel();
    return writeError(w, client.error());
  }
  // Covers download and unpacking under the one ctx. The parent folders exist by now and the
  // target was found missing above.
  auto installed = client->InstallSkill(ctx, slug, target->Target);
  cancel();
  if (!installed) {
    // As for the list: a download or an installation of what the registry sent.
    const base::Error failed =
        base::Error::WrapWithText("从 ClawHub 采购技能失败：" + installed.error().Text(), installed.error());
    return writeError(w, kStatusBadGateway, failed);
  }
  // This path reports a failed discovery as an error, unlike the branch above for a skill that was
  // already there.
  auto skills = resources::DiscoverSkills(req.WorkspacePath, deps_.Environment);
  if (!skills) return writeError(w, refusedChoice(skills.error()));
  writeJSON(w, 200, InstalledPayload{.Path = target->Target, .Skills = std::move(*skills)});
}

}  // namespace velmar::api::skills
