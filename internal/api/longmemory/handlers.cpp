// The memory page's handlers (routes.h): each finds long-term memory through the registry, calls
// it, and writes the answer.
#include <optional>
#include <string>

#include "internal/api/json_response.h"
#include "internal/api/longmemory/model_problems.h"
#include "internal/api/longmemory/routes.h"
#include "internal/api/query_int.h"
#include "internal/api/read_json.h"
#include "internal/base/text.h"
#include "internal/extensions/memory_records.h"
#include "internal/extensions/registry.h"
#include "internal/store/settings_store.h"

namespace velmar::api::longmemory {
namespace {

// The kind of each sentinel decides the HTTP status: kUnavailable is answered as 503,
// kInvalidArgument as 400 and kInternal as 500. The text goes to the client unchanged in "error",
// and the endpoint tests compare it literally.
const base::Error kErrMemoryUnavailable =
    base::Error::Sentinel("长期记忆服务尚未初始化", base::ErrorKind::kUnavailable);
const base::Error kErrMemoryAgentUnavailable =
    base::Error::Sentinel("长期记忆整理 Agent 尚未初始化", base::ErrorKind::kUnavailable);
const base::Error kErrMissingPath =
    base::Error::Sentinel("缺少长期记忆文件路径", base::ErrorKind::kInvalidArgument);
const base::Error kErrMissingQuery =
    base::Error::Sentinel("缺少长期记忆搜索关键词", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoSettingsStore = base::Error::Sentinel("设置存储不可用", base::ErrorKind::kInternal);

// A key that is absent or null leaves its name alone.
struct longMemorySettingsRequest {
  std::optional<std::string> ExtractModelName;
  std::optional<std::string> ConsolidationModelName;
};

// Only these two keys are read. Others are ignored without an error, so a body with
// "enabled":false saves its model names and leaves the memory switch as it was.
constexpr auto JsonFields(std::type_identity<longMemorySettingsRequest>) {
  using base::JsonField;
  using R = longMemorySettingsRequest;
  return std::tuple{JsonField("extractModelName", &R::ExtractModelName),
                    JsonField("consolidationModelName", &R::ConsolidationModelName)};
}

template <class T>
base::Json listOrNull(const std::vector<T>& items) {
  // Empty lists must come out as null, not [], on both the overview and the search.
  if (items.empty()) return nullptr;
  return base::ToJson(items);
}

}  // namespace

// InspectMemory has to come first: its ActiveGeneration decides below whether a failed file
// listing matters.
void LongMemoryRoutes::handleLongMemoryOverview(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // A missing registry and a registry without such a contributor both end as a null inspector, so
  // one check covers the two. The other memory handlers use the same pattern.
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryInspector() : nullptr;
  if (!inspector) {
    writeError(w, kErrMemoryUnavailable);
    return;
  }
  auto overview = inspector->InspectMemory(r.Context());
  if (!overview) {
    writeError(w, overview.error());
    return;
  }
  // Stays null if the listing fails while no generation is active: with nothing published there is
  // nothing to list, and the overview is still answered. With an active generation the same
  // failure ends the request.
  base::Json files = nullptr;
  if (auto listed = inspector->ListMemoryFiles(r.Context())) {
    files = listOrNull(*listed);
  } else if (!overview->ActiveGeneration.empty()) {
    writeError(w, listed.error());
    return;
  }
  base::Json body = base::Json::object();
  body["files"] = std::move(files);
  // The settings store is optional here. Without it the answer lacks "modelProblems", but a store
  // that is present and fails to read fails the whole overview.
  if (deps_.Settings) {
    auto settings = deps_.Settings->GetSettings(r.Context());
    if (!settings) {
      writeError(w, settings.error());
      return;
    }
    if (auto problems = memoryModelProblems(*settings); !problems.empty()) body["modelProblems"] = problems;
  }
  body["overview"] = base::ToJson(*overview);
  writeJSON(w, 200, body);
}

void LongMemoryRoutes::handleStartLongMemoryExtraction(httpserver::Request& r,
                                                       httpserver::ResponseWriter& w) {
  auto extractor = deps_.Extensions ? deps_.Extensions->MemoryExtractor() : nullptr;
  if (!extractor) {
    writeError(w, kErrMemoryUnavailable);
    return;
  }
  auto started = extractor->StartMemoryExtraction(r.Context());
  // Whatever the reason (the switch off, the service stopped), the extraction cannot start in the
  // memory's present state.
  if (!started) {
    // WithKind replaces the kind and keeps the text, so a kUnavailable failure is answered as 409
    // with its own message, not as 503.
    writeError(w, base::Error::WithKind(base::ErrorKind::kFailedPrecondition, started.error()));
    return;
  }
  // A call can succeed without starting anything; 202 is kept for an extraction that did start,
  // and the body carries the record in both cases.
  writeJSON(w, started->Started ? 202 : 200, *started);
}

void LongMemoryRoutes::handleLongMemorySettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  longMemorySettingsRequest body;
  // The body is decoded before the store is looked at, so a malformed body gets its own error even
  // when there is no store.
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  if (!deps_.Settings) {
    writeError(w, kErrNoSettingsStore);
    return;
  }
  // The callback receives the whole settings and returns them with at most two names changed,
  // which keeps everything else, such as Enabled. It returns the settings as a Result, the form in
  // which an update could also report failure.
  auto saved = deps_.Settings->UpdateSettings(r.Context(), [&](domain::Settings settings) {
    domain::LongMemorySettings& memory = settings.Company.LongMemory;
    // The test is for presence, not for content: "  provider/model  " is stored as
    // "provider/model", and "" or blanks are stored as an empty name, which selects the default
    // model. Whether a provider exists for the name is not checked here; the overview reports
    // that.
    if (body.ExtractModelName) memory.ExtractModelName = std::string(base::TrimSpace(*body.ExtractModelName));
    if (body.ConsolidationModelName) {
      memory.ConsolidationModelName = std::string(base::TrimSpace(*body.ConsolidationModelName));
    }
    return base::Result<domain::Settings>(std::move(settings));
  });
  if (!saved) {
    writeError(w, saved.error());
    return;
  }
  base::Json answer = base::Json::object();
  // Built from what UpdateSettings returned, not from the request, so a name the request left out
  // is answered with its stored value.
  answer["settings"] = base::ToJson(saved->Company.LongMemory);
  writeJSON(w, 200, answer);
}

void LongMemoryRoutes::handleLongMemoryAgentSession(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The agent's session comes from a contributor interface of its own, so it can be absent
  // separately and has its own error text.
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryAgentInspector() : nullptr;
  if (!inspector) {
    writeError(w, kErrMemoryAgentUnavailable);
    return;
  }
  auto session = inspector->InspectMemoryAgentSession(r.Context());
  if (!session) {
    writeError(w, session.error());
    return;
  }
  base::Json answer = base::Json::object();
  // An empty ID stands for "no session yet" and is answered as null, not as a record with empty
  // fields.
  answer["session"] = session->ID.empty() ? base::Json(nullptr) : base::ToJson(*session);
  writeJSON(w, 200, answer);
}

void LongMemoryRoutes::handleLongMemoryFile(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryInspector() : nullptr;
  if (!inspector) {
    writeError(w, kErrMemoryUnavailable);
    return;
  }
  // The trimmed path is both the one read and the one echoed in "path". A path of blanks only,
  // such as "%20", counts as missing and never reaches the memory.
  const std::string path(base::TrimSpace(r.Query("path")));
  if (path.empty()) {
    writeError(w, kErrMissingPath);
    return;
  }
  auto content = inspector->ReadMemoryFile(r.Context(), path);
  // The page shows any failure beside the path it asked for, nothing published yet and a file too
  // large alike: the request for that path cannot be served.
  if (!content) {
    writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, content.error()));
    return;
  }
  base::Json answer = base::Json::object();
  answer["content"] = std::move(*content);
  answer["path"] = path;
  writeJSON(w, 200, answer);
}

void LongMemoryRoutes::handleLongMemorySearch(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryInspector() : nullptr;
  if (!inspector) {
    writeError(w, kErrMemoryUnavailable);
    return;
  }
  const std::string query(base::TrimSpace(r.Query("q")));
  if (query.empty()) {
    writeError(w, kErrMissingQuery);
    return;
  }
  const int64_t limit = queryInt64(r, "limit");
  // A limit outside 1 to 20 is passed as 0, not clamped: 20 stays 20, 50 becomes 0. The range is
  // tested on the 64-bit value before the cast, so a huge number cannot wrap into the range. The
  // path is optional here and goes on as given, possibly empty.
  auto matches = inspector->SearchMemoryFiles(r.Context(), query, r.Query("path"),
                                              limit < 1 || limit > 20 ? 0 : static_cast<int>(limit));
  // As for a file: any failure of the search is the answer to that query.
  if (!matches) {
    writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, matches.error()));
    return;
  }
  base::Json answer = base::Json::object();
  answer["matches"] = listOrNull(*matches);
  writeJSON(w, 200, answer);
}

}  // namespace velmar::api::longmemory
