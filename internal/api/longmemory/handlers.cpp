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

constexpr auto JsonFields(std::type_identity<longMemorySettingsRequest>) {
  using base::JsonField;
  using R = longMemorySettingsRequest;
  return std::tuple{JsonField("extractModelName", &R::ExtractModelName),
                    JsonField("consolidationModelName", &R::ConsolidationModelName)};
}

template <class T>
base::Json listOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  return base::ToJson(items);
}

}  // namespace

void LongMemoryRoutes::handleLongMemoryOverview(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryInspector() : nullptr;
  if (!inspector) {
    writeError(w, 503, kErrMemoryUnavailable);
    return;
  }
  auto overview = inspector->InspectMemory(r.Context());
  if (!overview) {
    writeError(w, 500, overview.error());
    return;
  }
  base::Json files = nullptr;
  if (auto listed = inspector->ListMemoryFiles(r.Context())) {
    files = listOrNull(*listed);
  } else if (!overview->ActiveGeneration.empty()) {
    writeError(w, 500, listed.error());
    return;
  }
  base::Json body = base::Json::object();
  body["files"] = std::move(files);
  if (deps_.Settings) {
    auto settings = deps_.Settings->GetSettings(r.Context());
    if (!settings) {
      writeError(w, 500, settings.error());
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
    writeError(w, 503, kErrMemoryUnavailable);
    return;
  }
  auto started = extractor->StartMemoryExtraction(r.Context());
  if (!started) {
    writeError(w, 409, started.error());
    return;
  }
  writeJSON(w, started->Started ? 202 : 200, *started);
}

void LongMemoryRoutes::handleLongMemorySettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  longMemorySettingsRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, 400, read.error());
    return;
  }
  if (!deps_.Settings) {
    writeError(w, 500, kErrNoSettingsStore);
    return;
  }
  auto saved = deps_.Settings->UpdateSettings(r.Context(), [&](domain::Settings settings) {
    domain::LongMemorySettings& memory = settings.Company.LongMemory;
    if (body.ExtractModelName) memory.ExtractModelName = std::string(base::TrimSpace(*body.ExtractModelName));
    if (body.ConsolidationModelName) {
      memory.ConsolidationModelName = std::string(base::TrimSpace(*body.ConsolidationModelName));
    }
    return base::Result<domain::Settings>(std::move(settings));
  });
  if (!saved) {
    writeError(w, 500, saved.error());
    return;
  }
  base::Json answer = base::Json::object();
  answer["settings"] = base::ToJson(saved->Company.LongMemory);
  writeJSON(w, 200, answer);
}

void LongMemoryRoutes::handleLongMemoryAgentSession(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryAgentInspector() : nullptr;
  if (!inspector) {
    writeError(w, 503, kErrMemoryAgentUnavailable);
    return;
  }
  auto session = inspector->InspectMemoryAgentSession(r.Context());
  if (!session) {
    writeError(w, 500, session.error());
    return;
  }
  base::Json answer = base::Json::object();
  answer["session"] = session->ID.empty() ? base::Json(nullptr) : base::ToJson(*session);
  writeJSON(w, 200, answer);
}

void LongMemoryRoutes::handleLongMemoryFile(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto inspector = deps_.Extensions ? deps_.Extensions->MemoryInspector() : nullptr;
  if (!inspector) {
    writeError(w, 503, kErrMemoryUnavailable);
    return;
  }
  const std::string path(base::TrimSpace(r.Query("path")));
  if (path.empty()) {
    writeError(w, 400, kErrMissingPath);
    return;
  }
  auto content = inspector->ReadMemoryFile(r.Context(), path);
  if (!content) {
    writeError(w, 400, content.error());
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
    writeError(w, 503, kErrMemoryUnavailable);
    return;
  }
  const std::string query(base::TrimSpace(r.Query("q")));
  if (query.empty()) {
    writeError(w, 400, kErrMissingQuery);
    return;
  }
  const int64_t limit = queryInt64(r, "limit");
  auto matches = inspector->SearchMemoryFiles(r.Context(), query, r.Query("path"),
                                              limit < 1 || limit > 20 ? 0 : static_cast<int>(limit));
  if (!matches) {
    writeError(w, 400, matches.error());
    return;
  }
  base::Json answer = base::Json::object();
  answer["matches"] = listOrNull(*matches);
  writeJSON(w, 200, answer);
}

}  // namespace velmar::api::longmemory
