// LongMemoryRoutes: the memory page of the web interface, under "/api/company/long-memory": the
// overview with the active generation's files, a manual extraction, the model names of the two
// phases, the phase-two agent's latest session, one file's text and a line search. The handlers
// are thin: they find long-term memory among the extension registry's contributors and call one or
// two of its operations. The switch itself belongs to the company settings ("longMemory").
//
// Answers: the keys of the wrapping objects in byte order, records in field order, an empty list
// as null. The overview adds "modelProblems", the sentences of memoryModelProblems
// (model_problems.h), when a stored model name cannot be used.
// Errors ({"error": text}): 503 "长期记忆服务尚未初始化" (or, for the agent session,
// "长期记忆整理 Agent 尚未初始化") without such a contributor; 400 "缺少长期记忆文件路径",
// "缺少长期记忆搜索关键词", a settings body that does not decode, and every failure of reading or
// searching a file (nothing published yet: "长期记忆记录不存在"); 415 for a settings body that is
// not JSON; 409 with the text of an extraction that did not start; for a failed overview,
// listing, session or settings write the status of the failure's kind, 500 without one.
//
// Ownership: shares the registry and the settings store with the program.
// Thread-safety: the handlers keep no state; long-term memory serialises its own work.
#pragma once

#include <memory>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::extensions {
class Registry;
}  // namespace velmar::extensions

namespace velmar::store {
class SettingsStore;
}  // namespace velmar::store

namespace velmar::api::longmemory {

struct LongMemoryRoutesDeps {
  // The run engine's registry; absent: every memory route but the settings answers 503.
  std::shared_ptr<extensions::Registry> Extensions;
  // Where the model names are saved; absent: the settings route answers 500.
  std::shared_ptr<store::SettingsStore> Settings;
};

class LongMemoryRoutes final : public RouteGroup {
 public:
  explicit LongMemoryRoutes(LongMemoryRoutesDeps deps) : deps_(std::move(deps)) {}

  std::vector<Route> Routes() override;

 private:
  void handleLongMemoryOverview(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleStartLongMemoryExtraction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLongMemorySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLongMemoryAgentSession(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLongMemoryFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLongMemorySearch(httpserver::Request& r, httpserver::ResponseWriter& w);

  LongMemoryRoutesDeps deps_;
};

}  // namespace velmar::api::longmemory
